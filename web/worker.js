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
};

@MODULE@

(function () {
var SLICE = 64 << 20;  // bytes read from a file at once: fewer, larger reads of a Blob are faster
var PROGRESS = 4 << 20;  // bytes counted between two progress messages
var reader = new FileReaderSync();
var readseconds = 0;  // of a job's time, what the reads of its texts took

// A file at `path` of the size of `blob` whose reads take it a slice at a time, as
// a regular file of the module's file system (as a file on disk is to the command
// line: its size known, its start read again where the count needs it); `report`
// hears of the furthest byte read.
function textfile(path, blob, report) {
  FS.writeFile(path, new Uint8Array(0));
  var node = FS.lookupPath(path).node;
  node.usedBytes = blob.size;
  var slice = new Uint8Array(0), sliceat = 0, furthest = 0, told = 0;
  var ops = {};
  Object.keys(node.stream_ops).forEach(function (name) { ops[name] = node.stream_ops[name]; });
  ops.write = function () { throw new FS.ErrnoError(63); };
  ops.read = function (stream, buffer, offset, length, position) {
    if (position >= blob.size) return 0;
    var began = performance.now();
    if (position < sliceat || position >= sliceat + slice.length) {
      sliceat = position;
      slice = new Uint8Array(reader.readAsArrayBuffer(blob.slice(position, Math.min(blob.size, position + SLICE))));
      if (slice.length === 0) return 0;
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
  var failed = Module.ccall("gs_run", "number", ["string"], [job.request]);
  var seconds = (performance.now() - started) / 1000;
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
    countjob(event.data);
  } catch (e) {
    self.postMessage({done: true, error: "glyphstat: " + (e && e.message ? e.message : String(e))});
  }
};
})();
