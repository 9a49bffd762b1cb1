// The page: the form, the worker that counts, and the outputs. The worker is made
// from the page's own script (a Blob of it), so that the page works opened from disk.
"use strict";
(function () {
  var $ = function (id) { return document.getElementById(id); };
  var form = $("form");
  var worker = null, ready = null, started = 0, lastjob = null, pending = {};
  var chosen = null;  // the file chosen or dropped
  var outputs = {};
  // What the last job gave, for scripts (the tests read it): its outputs by format.
  window.glyphstat = {outputs: outputs, progress: []};

  function setstate(state) { document.body.setAttribute("data-state", state); }

  function startworker() {
    var source = new Blob([$("worker").textContent], {type: "text/javascript"});
    var url = URL.createObjectURL(source);
    worker = new Worker(url);
    ready = new Promise(function (resolve) {
      worker.onmessage = function (event) {
        if (event.data.ready) {
          URL.revokeObjectURL(url);
          builtins(event.data.builtins);
          resolve();
          worker.onmessage = answered;
        }
      };
    });
    worker.onerror = function (event) {
      failed("glyphstat: " + (event.message || "the worker failed"));
    };
  }

  var listed = false;
  function builtins(text) {
    if (listed) return;
    listed = true;
    text.split("\n").forEach(function (line) {
      var fields = line.split("\t");
      if (fields[0] === "references") {
        fields.slice(1).forEach(function (name) { $("reference").add(new Option(name, name)); });
      } else if (fields[0]) {
        $("alphabet").add(new Option(fields[0] + ": " + fields[1], fields[0]));
      }
    });
  }

  function value(name) {
    var field = form.elements[name];
    if (field.type === "checkbox") return field.checked ? "1" : "";
    return field.value.trim();
  }

  // A name as a shell takes it.
  function quoted(name) {
    return /^[A-Za-z0-9_.\/+,:=@%-]+$/.test(name) ? name : "'" + name.replace(/'/g, "'\\''") + "'";
  }

  // The job the form asks for: its request lines, its files, and its command line.
  function jobof() {
    var lines = [], args = ["glyphstat"], texts = [], files = [];
    var text = chosen;
    var textname = chosen ? chosen.name : "standard input";
    if (!chosen && $("text").value !== "") text = new Blob([$("text").value]);
    var merge = Array.prototype.slice.call($("merge").files);
    var compare = $("compare").files[0];
    var mode = compare ? "compare" : merge.length ? "merge" : "count";
    function ask(name, value) { lines.push(name + "=" + encodeURIComponent(value)); }
    var alphabet = value("alphabet");
    var alphabetfile = $("alphabet-file").files[0];
    if (alphabetfile) {
      files.push({name: alphabetfile.name, blob: alphabetfile});
      alphabet = alphabetfile.name;
    }
    ask("mode", mode);
    if (alphabet !== "classic") { ask("alphabet", alphabet); args.push("-a", quoted(alphabet)); }
    if (value("encoding")) { ask("encoding", value("encoding")); args.push("--encoding=" + quoted(value("encoding"))); }
    [["ignore-case", "-i"], ["fold-accents", "--fold-accents"], ["squeeze", "--squeeze"]].forEach(function (flag) {
      if (value(flag[0])) { ask(flag[0], "1"); args.push(flag[1]); }
    });
    if (value("ngrams") !== "2") { ask("ngrams", value("ngrams")); args.push("-n", value("ngrams")); }
    if (value("skipgrams") !== "0") { ask("skipgrams", value("skipgrams")); args.push("-k", value("skipgrams")); }
    if (value("top")) { ask("top", value("top")); args.push("--top=" + quoted(value("top"))); }
    if (mode !== "compare") {
      if (value("stats")) { ask("stats", "1"); args.push("-s"); }
      if (value("shifts")) { ask("shifts", "1"); args.push("--shifts"); }
      if (value("key")) { ask("key", "1"); args.push("--key"); }
      if (value("periods")) { ask("periods", value("periods")); args.push("--periods=" + quoted(value("periods"))); }
      if (value("period")) { ask("period", value("period")); args.push("--period=" + quoted(value("period"))); }
      var reference = value("reference");
      var referencefile = $("reference-file").files[0];
      if (referencefile) {
        files.push({name: referencefile.name, blob: referencefile});
        reference = referencefile.name;
      }
      if (reference) { ask("reference", reference); args.push("-r", quoted(reference)); }
    } else if (value("by-rank")) {
      ask("by-rank", "1");
      args.push("--by-rank");
    }
    var title = textname;
    if (mode === "merge") {
      var names = merge.map(function (file) { return file.name; });
      if (text) {
        texts.push({name: textname, blob: text});
        ask("input", textname);
        names.unshift(textname + ".json");
      }
      merge.forEach(function (file) { files.push({name: file.name, blob: file}); ask("tally", file.name); });
      title = (names.length === 1 ? "1 tally: " : names.length + " tallies: ") + names.slice(0, 3).join(", ") +
              (names.length > 3 ? ", ..." : "");
      args.push("--merge");
      args = args.concat(names.map(quoted));
    } else {
      if (text) {
        if (/\.json$/.test(textname) && mode === "compare") {
          files.push({name: textname, blob: text});
        } else {
          texts.push({name: textname, blob: text});
        }
        ask("input", textname);
      }
      if (mode === "compare") {
        if (/\.json$/.test(compare.name)) files.push({name: compare.name, blob: compare});
        else texts.push({name: compare.name, blob: compare});
        ask("compare", compare.name);
        args.push("--compare");
      }
      args.push(chosen ? quoted(textname) : "-");
      if (mode === "compare") args.push(quoted(compare.name));
    }
    ask("title", title);
    // The language the oxeylyzer export names: the first input's name, without a
    // folder, ".json" (of a merge) or its last extension.
    var language = mode === "merge" ? (text ? textname + ".json" : merge[0].name) : chosen ? textname : "input";
    if (mode === "merge") language = language.replace(/\.json$/, "");
    var dot = language.lastIndexOf(".");
    if (dot > 0) language = language.slice(0, dot);
    ask("language", language);
    // Each input is named in the module's file system, and in messages, by its name:
    // two files of one name would be one.
    var byname = {};
    texts.concat(files).forEach(function (input) {
      if (byname[input.name] && byname[input.name] !== input.blob) {
        throw new Error("two of the files are named " + input.name + ", and the page names each by its name: rename one");
      }
      byname[input.name] = input.blob;
    });
    var command = args.join(" ");
    if (mode === "merge" && text) {
      // The text's tally first, then the merge.
      command = readingcommand() + " --json " + (chosen ? quoted(textname) : "-") + " " + quoted(textname + ".json") +
                "\nglyphstat" + commandtail() + " --merge " + [textname + ".json"].concat(merge.map(function (file) {
                  return file.name;
                })).map(quoted).join(" ");
    } else if (!chosen && mode !== "merge") {
      command = "… | " + command;
    }
    return {request: lines.join("\n") + "\n", texts: texts, files: files, command: command,
            mode: mode, hastext: !!text, outputs: mode === "compare" ? ["report"] : ["report", "json", "svg"]};
  }

  // The options of the reading alone, and the rest, for the two commands of a merge
  // with a text.
  function readingcommand() {
    var args = ["glyphstat"];
    var alphabet = $("alphabet-file").files[0] ? $("alphabet-file").files[0].name : value("alphabet");
    if (alphabet !== "classic") args.push("-a", quoted(alphabet));
    if (value("encoding")) args.push("--encoding=" + quoted(value("encoding")));
    if (value("ignore-case")) args.push("-i");
    if (value("fold-accents")) args.push("--fold-accents");
    if (value("squeeze")) args.push("--squeeze");
    if (value("ngrams") !== "2") args.push("-n", value("ngrams"));
    if (value("skipgrams") !== "0") args.push("-k", value("skipgrams"));
    return args.join(" ");
  }
  function commandtail() {
    var args = [];
    if (value("ignore-case")) args.push("-i");
    if (value("ngrams") !== "2") args.push("-n", value("ngrams"));
    if (value("skipgrams") !== "0") args.push("-k", value("skipgrams"));
    if (value("top")) args.push("--top=" + quoted(value("top")));
    if (value("stats")) args.push("-s");
    if (value("shifts")) args.push("--shifts");
    if (value("key")) args.push("--key");
    if (value("periods")) args.push("--periods=" + quoted(value("periods")));
    if (value("period")) args.push("--period=" + quoted(value("period")));
    var reference = $("reference-file").files[0] ? $("reference-file").files[0].name : value("reference");
    if (reference) args.push("-r", quoted(reference));
    return args.length ? " " + args.join(" ") : "";
  }

  function showcommand() {
    try {
      $("command").textContent = jobof().command;
    } catch (e) {
      $("command").textContent = "";
    }
  }

  function failed(message) {
    $("error").textContent = message;
    $("cancel").disabled = true;
    $("count").disabled = false;
    setstate("error");
  }

  function seconds(value) {
    if (!isFinite(value)) return "";
    return value < 60 ? value.toFixed(1) + " s" : Math.floor(value / 60) + " min " + Math.round(value % 60) + " s";
  }

  function progress(done, total) {
    var elapsed = (performance.now() - started) / 1000;
    var rate = elapsed > 0 ? done / elapsed : 0;
    $("progress").max = Math.max(total, 1);
    $("progress").value = done;
    window.glyphstat.progress.push(done);
    $("progress-text").textContent = (done / 1048576).toFixed(1) + " of " + (total / 1048576).toFixed(1) + " MiB, " +
      (rate / 1e6).toFixed(0) + " MB/s" + (rate > 0 && done < total ? ", " + seconds((total - done) / rate) + " left" : "");
  }

  function answered(event) {
    var answer = event.data;
    if (answer.progress !== undefined) {
      progress(answer.progress, answer.total);
      return;
    }
    if (answer.rendered !== undefined) {
      var resolve = pending[answer.rendered];
      delete pending[answer.rendered];
      if (resolve) resolve(answer);
      return;
    }
    if (!answer.done) return;
    $("cancel").disabled = true;
    $("count").disabled = false;
    $("notes").textContent = answer.notes || "";
    if (answer.error) {
      failed(answer.error);
      return;
    }
    Object.keys(outputs).forEach(function (name) { delete outputs[name]; });
    Object.keys(answer.outputs).forEach(function (name) { outputs[name] = answer.outputs[name]; });
    window.glyphstat.seconds = answer.seconds;
    window.glyphstat.readseconds = answer.readseconds;
    window.glyphstat.bytes = answer.bytes;
    $("report").textContent = outputs.report;
    var link = $("tally");
    if (link.href.indexOf("blob:") === 0) URL.revokeObjectURL(link.href);
    link.hidden = outputs.json === undefined;
    if (outputs.json !== undefined) link.href = URL.createObjectURL(new Blob([outputs.json], {type: "application/json"}));
    var pictures = $("pictures");
    pictures.textContent = "";
    if (outputs.svg) {
      var svg = new DOMParser().parseFromString(outputs.svg, "image/svg+xml").documentElement;
      if (svg.nodeName === "svg") pictures.appendChild(document.importNode(svg, true));
    }
    $("exports").hidden = lastjob.mode === "compare";
    $("results").hidden = false;
    $("progress-text").textContent = !answer.bytes ? "" : answer.bytes < 1048576 ? answer.bytes + " bytes counted" :
      (answer.bytes / 1048576).toFixed(1) + " MiB counted in " + seconds(answer.seconds) + " (" +
      (answer.bytes / answer.seconds / 1e6).toFixed(0) + " MB/s)";
    // When the report was shown, in milliseconds from the start of the page's loading.
    window.glyphstat.reported = performance.now();
    setstate("done");
  }

  function count() {
    var job;
    try {
      job = jobof();
    } catch (e) {
      failed("glyphstat: " + e.message);
      return;
    }
    if (!job.hastext && job.mode !== "merge") {
      failed("glyphstat: choose a file or paste a text to count");
      return;
    }
    lastjob = job;
    $("command").textContent = job.command;
    $("error").textContent = "";
    $("notes").textContent = "";
    $("results").hidden = true;
    window.glyphstat.progress = [];
    setstate("counting");
    $("count").disabled = true;
    $("cancel").disabled = false;
    $("progress").value = 0;
    $("progress-text").textContent = "";
    ready.then(function () {
      started = performance.now();
      worker.postMessage({request: job.request, texts: job.texts, files: job.files, outputs: job.outputs});
    });
  }

  function cancel() {
    worker.terminate();
    Object.keys(pending).forEach(function (name) { delete pending[name]; });
    startworker();
    $("cancel").disabled = true;
    $("count").disabled = false;
    $("progress-text").textContent = "Cancelled.";
    setstate("cancelled");
  }

  function download(name, text, type) {
    var link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], {type: type || "text/plain"}));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    setTimeout(function () { URL.revokeObjectURL(link.href); link.remove(); }, 1000);
  }

  function basename() {
    return (chosen ? chosen.name : "text").replace(/\.[^.]*$/, "");
  }

  // An output of the last job, as --format=FORMAT writes it: {text}, {needs} (what
  // must be counted for it) or {error}.
  function render(format) {
    return new Promise(function (resolve) {
      pending[format] = resolve;
      worker.postMessage({render: format});
    });
  }
  window.glyphstat.render = render;

  function exportformat(format) {
    $("export-note").textContent = "";
    render(format).then(function (answer) {
      if (answer.needs) {
        $("export-note").textContent = "--format=" + format + " needs a count with " + answer.needs + ".";
        return;
      }
      if (answer.error) {
        $("export-note").textContent = answer.error;
        return;
      }
      if (format === "klo") {
        answer.text.split(/^=== /m).forEach(function (part) {
          if (!part) return;
          var at = part.indexOf("\n");
          download(part.slice(0, at), part.slice(at + 1));
        });
        return;
      }
      var suffix = {stats: ".stats.txt", tsv: ".tsv", oxeylyzer: ".json", quadgrams: ".quadgrams.txt", svg: ".svg",
                    html: ".html"}[format];
      download(basename() + suffix, answer.text, format === "svg" ? "image/svg+xml" : format === "html" ? "text/html" : "text/plain");
    });
  }

  form.addEventListener("submit", function (event) { event.preventDefault(); count(); });
  form.addEventListener("input", showcommand);
  form.addEventListener("change", showcommand);
  $("file").addEventListener("change", function () { chosen = $("file").files[0] || null; showcommand(); });
  $("text").addEventListener("input", function () {
    if ($("text").value !== "") { chosen = null; $("file").value = ""; }
  });
  var drop = $("drop");
  ["dragenter", "dragover"].forEach(function (kind) {
    document.addEventListener(kind, function (event) { event.preventDefault(); drop.classList.add("over"); });
  });
  document.addEventListener("dragleave", function () { drop.classList.remove("over"); });
  document.addEventListener("drop", function (event) {
    event.preventDefault();
    drop.classList.remove("over");
    if (event.dataTransfer.files.length) {
      chosen = event.dataTransfer.files[0];
      $("file").value = "";
      drop.textContent = chosen.name;
      showcommand();
    }
  });
  $("cancel").addEventListener("click", cancel);
  $("copy").addEventListener("click", function () {
    var copied = function () { $("export-note").textContent = "The report was copied."; };
    var select = function () {
      // Where the clipboard API is not to be had: the report selected and copied.
      var range = document.createRange();
      range.selectNodeContents($("report"));
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      if (document.execCommand("copy")) copied();
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText($("report").textContent).then(copied, select);
    } else {
      select();
    }
  });
  $("download-report").addEventListener("click", function () { download(basename() + ".report.txt", outputs.report || ""); });
  $("tally").addEventListener("click", function (event) {
    $("tally").download = basename() + ".json";
    if (outputs.json === undefined) event.preventDefault();
  });
  Array.prototype.forEach.call($("exports").querySelectorAll("button"), function (button) {
    button.addEventListener("click", function () { exportformat(button.getAttribute("data-format")); });
  });
  startworker();
  ready.then(function () { if (document.body.getAttribute("data-state") === "loading") setstate("ready"); });
  showcommand();
})();
