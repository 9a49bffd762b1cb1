// The page's worker: the library in WebAssembly, and the jobs the page sends it.
// A text is read by the module as a file whose reads take it a slice at a time
// (Blob.slice), so that a file of any size is counted in little memory, and
// the page is told how far the count has come. Smaller files (an alphabet, a tally,
// a reference) are read whole into the module's file system. Cancel ends the worker.
"use strict";
// The worker fetches nothing: the WebAssembly is decoded from the script itself,
// not fetched from its data: URL (which the page's policy refuses).
self.fetch = undefined;
var Module = {
  noInitialRun: true,
  print: function () {},
  printErr: function () {},
  onRuntimeInitialized: function () {
    self.postMessage({ready: true, version: Module.UTF8ToString(Module._gs_version()),
                      builtins: Module.UTF8ToString(Module._gs_builtins())});
  },
  // The module made here rather than by emscripten's own code, so that, where the
  // browser lets WebAssembly wait for a promise (JSPI), its reads of a file may wait
  // for a slice that the reading worker is still reading.
  instantiateWasm: function (imports, receive) {
    if (promising) {
      Object.keys(imports.a).forEach(function (name) {
        if (imports.a[name] === _fd_read) imports.a[name] = new WebAssembly.Suspending(waitingread);
      });
    }
    WebAssembly.instantiate(getBinary(wasmBinaryFile), imports).then(function (made) {
      receive(made.instance, made.module);
    });
    return {};
  },
};

// Whether the module's reads may wait (JSPI): then a text is read ahead by a second
// worker while this one counts, the reads and the count overlapping; else each slice
// is read here when the count comes to it.
var promising = typeof WebAssembly.Suspending === "function" && typeof WebAssembly.promising === "function";

// read(2) of the module, which first waits where the file's next slice is on its way.
function waitingread(fd, iov, iovcnt, pnum) {
  var stream = FS.getStream(fd);
  var waiting = stream && stream.node.waitfor ? stream.node.waitfor(stream.position) : null;
  if (!waiting) return _fd_read(fd, iov, iovcnt, pnum);
  return waiting.then(function () { return _fd_read(fd, iov, iovcnt, pnum); });
}

@MODULE@

(function () {
var SLICE = 64 << 20;  // bytes read from a file at once: fewer, larger reads of a Blob are faster
var PROGRESS = 4 << 20;  // bytes counted between two progress messages
var reader = new FileReaderSync();
var readseconds = 0;  // of a job's time, what its texts took: reading them, or waiting for a slice

// The reading worker's script: it reads the slices of a blob one after another from
// a given one, each as soon as the worker it answers has room for it (at most
// `ahead` slices that it has not yet taken), and hands each over (transferred).
var AHEAD = 2;
var OUTOFTURN = 1 << 20;
var readingscript = "\"use strict\";\n" +
  "var blob, size, next, room = 0, busy = false;\n" +
  "function more() {\n" +
  "  if (busy || room <= 0 || next * size >= blob.size) return;\n" +
  "  busy = true; room -= 1;\n" +
  "  var index = next++;\n" +
  "  blob.slice(index * size, Math.min(blob.size, (index + 1) * size)).arrayBuffer().then(function (buffer) {\n" +
  "    busy = false; self.postMessage({index: index, buffer: buffer}, [buffer]); more();\n" +
  "  }, function () { busy = false; self.postMessage({index: index}); });\n" +
  "}\n" +
  "self.onmessage = function (event) {\n" +
  "  if (event.data.blob) { blob = event.data.blob; size = event.data.size; next = event.data.from; room = event.data.ahead; }\n" +
  "  else room += 1;\n" +
  "  more();\n" +
  "};\n";
var readingurl = promising ? URL.createObjectURL(new Blob([readingscript], {type: "text/javascript"})) : null;
var readers = [];  // the reading workers of the job, ended with it

// A file at `path` of the size of `blob` whose reads take it a slice at a time, as
// a regular file of the module's file system (as a file on disk is to the command
// line: its size known, its start read again where the count needs it); `report`
// hears of the furthest byte read. Slices start at multiples of SLICE. Where the
// module's reads may wait, the slices are read ahead by a reading worker, and a read
// of the slice on its way waits for it (node.waitfor); a read out of turn (the start
// read again) reads OUTOFTURN bytes here.
function textfile(path, blob, report) {
  FS.writeFile(path, new Uint8Array(0));
  var node = FS.lookupPath(path).node;
  node.usedBytes = blob.size;
  var slice = new Uint8Array(0), sliceat = 0, furthest = 0, told = 0;
  var ready = {}, next = 0, coming = -1, arrived = null, ahead = null;
  if (readingurl && blob.size > SLICE) {
    ahead = new Worker(readingurl);
    readers.push(ahead);
    ahead.onmessage = function (event) {
      if (event.data.buffer) ready[event.data.index] = new Uint8Array(event.data.buffer);
      next = event.data.index + 1;
      if (event.data.index === coming) {
        coming = -1;
        arrived();
      }
    };
    ahead.postMessage({blob: blob, size: SLICE, from: 0, ahead: AHEAD});
  }
  function inslice(position) { return position >= sliceat && position < sliceat + slice.length; }
  // Drops the slices read ahead up to `index`, which the count has passed: each
  // makes room for another.
  function passed(index) {
    Object.keys(ready).forEach(function (at) {
      if (+at <= index) {
        delete ready[at];
        ahead.postMessage({});
      }
    });
  }
  // A promise of the slice at `position` where it is the next the reading worker
  // brings; null where a read can go on at once (or reads it here, out of turn).
  node.waitfor = function (position) {
    if (!ahead || position >= blob.size || inslice(position)) return null;
    var index = Math.floor(position / SLICE);
    if (ready[index] || index !== next) return null;
    passed(index - 1);
    var began = performance.now();
    coming = index;
    return new Promise(function (resolve) { arrived = resolve; }).then(function () {
      readseconds += (performance.now() - began) / 1000;
    });
  };
  var ops = {};
  Object.keys(node.stream_ops).forEach(function (name) { ops[name] = node.stream_ops[name]; });
  ops.write = function () { throw new FS.ErrnoError(63); };
  ops.read = function (stream, buffer, offset, length, position) {
    if (position >= blob.size) return 0;
    var began = performance.now();
    if (!inslice(position)) {
      var index = Math.floor(position / SLICE);
      sliceat = index * SLICE;
      if (ready[index]) {
        slice = ready[index];
        passed(index);
      } else {
        // Out of turn, beside the reading worker, only what is asked for now.
        if (ahead) sliceat = position;
        var until = Math.min(blob.size, sliceat + (ahead ? OUTOFTURN : SLICE));
        slice = new Uint8Array(reader.readAsArrayBuffer(blob.slice(sliceat, until)));
      }
      if (!inslice(position)) return 0;
    }
    var from = position - sliceat, n = Math.min(length, slice.length - from);
    HEAPU8.set(slice.subarray(from, from + n), buffer.byteOffset + offset);
    if (position + n > furthest) furthest = position + n;
    if (furthest - told >= PROGRESS || (furthest === blob.size && told !== furthest)) {
      told = furthest;
      report(furthest);
    }
    readseconds += (performance.now() - began) / 1000;
    return n;
  };
  node.stream_ops = ops;
}

function clean(folder) {
  try {
    FS.readdir(folder).forEach(function (name) {
      if (name !== "." && name !== "..") FS.unlink(folder + "/" + name);
    });
  } catch (e) {
    FS.mkdir(folder);
  }
}

// job: {request: "name=value" lines (the inputs by their names), texts: [{name,
// blob}] (read as devices), files: [{name, blob}] (read whole), outputs: [format
// names]}.
function countjob(job) {
  clean("/in");
  FS.chdir("/in");
  var total = 0, done = 0;
  job.texts.forEach(function (text) { total += text.blob.size; });
  job.texts.forEach(function (text) {
    var before = 0;
    textfile("/in/" + text.name, text.blob, function (at) {
      done += at - before;
      before = at;
      self.postMessage({progress: done, total: total});
    });
  });
  job.files.forEach(function (file) {
    FS.writeFile("/in/" + file.name, new Uint8Array(reader.readAsArrayBuffer(file.blob)));
  });
  readseconds = 0;
  var started = performance.now();
  return run(job.request).then(function (failed) {
    readers.forEach(function (ahead) { ahead.terminate(); });
    readers = [];
    answerjob(job, failed, (performance.now() - started) / 1000, total);
  });
}

// gs_run(request), as a promise: where the module's reads may wait, through its
// export made promising (emscripten's call of it is the one named in its stub).
var promisingrun = null;
function run(request) {
  if (!promising) return Promise.resolve(Module.ccall("gs_run", "number", ["string"], [request]));
  if (!promisingrun) {
    var name = /\["asm"\]\["([^"]+)"\]/.exec(String(Module._gs_run));
    var exported = name ? Module.asm[name[1]] : Module._gs_run;
    promisingrun = WebAssembly.promising(exported);
  }
  var size = Module.lengthBytesUTF8(request) + 1;
  var at = Module._malloc(size);
  Module.stringToUTF8(request, at, size);
  return promisingrun(at).then(function (failed) {
    Module._free(at);
    return failed;
  }, function (e) {
    Module._free(at);
    throw e;
  });
}

// Tells the page how the job went, with the outputs it asked for.
function answerjob(job, failed, seconds, total) {
  var answer = {done: true, seconds: seconds, readseconds: readseconds, bytes: total, notes: Module.UTF8ToString(Module._gs_notes())};
  if (failed) {
    answer.error = Module.UTF8ToString(Module._gs_message());
  } else {
    answer.outputs = {};
    answer.needs = {};
    job.outputs.forEach(function (name) {
      var needs = Module.ccall("gs_needs", "string", ["string"], [name]);
      if (needs) {
        answer.needs[name] = needs;
      } else {
        answer.outputs[name] = Module.ccall("gs_render", "string", ["string"], [name]);
      }
    });
  }
  self.postMessage(answer);
}

// An output of the last job, rendered when it is asked for.
function render(name) {
  var needs = Module.ccall("gs_needs", "string", ["string"], [name]);
  if (needs) return {rendered: name, needs: needs};
  return {rendered: name, text: Module.ccall("gs_render", "string", ["string"], [name]),
          error: Module.UTF8ToString(Module._gs_message())};
}

self.onmessage = function (event) {
  try {
    if (event.data.render) {
      self.postMessage(render(event.data.render));
      return;
    }
    countjob(event.data).catch(failed);
  } catch (e) {
    failed(e);
  }
};

function failed(e) {
  self.postMessage({done: true, error: "glyphstat: " + (e && e.message ? e.message : String(e))});
}
})();
