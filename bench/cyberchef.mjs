// CyberChef's "Frequency distribution" operation (npm cyberchef) on the first BYTES
// bytes of FILE, in Node.js: prints the median seconds of RUNS runs of the operation
// on a buffer in memory (the file is read before the clock starts).
//   node --loader ./bench/extensionless.mjs bench/cyberchef.mjs MODULES FILE BYTES RUNS
// MODULES is the node_modules folder that cyberchef was installed into.
import {readFileSync} from "node:fs";
import {pathToFileURL} from "node:url";

const [modules, file, bytes, runs] = process.argv.slice(2);
const operation = pathToFileURL(modules + "/cyberchef/src/core/operations/FrequencyDistribution.mjs").href;
const {default: FrequencyDistribution} = await import(operation);
const read = readFileSync(file).subarray(0, Number(bytes));
const input = read.buffer.slice(read.byteOffset, read.byteOffset + read.length);
const times = [];
for (let run = 0; run < Number(runs); run++) {
  const started = performance.now();
  const result = new FrequencyDistribution().run(input, [false, false]);
  times.push((performance.now() - started) / 1000);
  if (result.dataLength !== read.length) throw new Error("CyberChef counted " + result.dataLength + " bytes");
}
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)].toFixed(3));
