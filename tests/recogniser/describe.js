#!/usr/bin/env node
// Prints a face descriptor (128 numbers from a ResNet-34 face recogniser) for
// each picture named in a list file, one path a line: binary PPM (P6, 8-bit)
// pictures of one face each, cut square around it. Output: a JSON object
// {"descriptors": [[128 numbers], ...]} in the list's order.
//   node describe.js LIST
// Runs on TensorFlow.js's WebAssembly backend with the weights the
// recogniser's package ships: no native code, no download.
'use strict';

const fs = require('fs');
const path = require('path');
const faceapi = require('@vladmandic/face-api/dist/face-api.node-wasm.js');

// A P6 file's size and RGB bytes; throws on anything else.
function readPpm(file) {
  const bytes = fs.readFileSync(file);
  const fields = [];
  let i = 0;
  while (fields.length < 4) {
    while (i < bytes.length && /\s/.test(String.fromCharCode(bytes[i]))) i += 1;
    if (bytes[i] === 0x23) {  // a comment runs to the end of its line
      while (i < bytes.length && bytes[i] !== 0x0a) i += 1;
      continue;
    }
    const start = i;
    while (i < bytes.length && !/\s/.test(String.fromCharCode(bytes[i]))) i += 1;
    if (start === i) throw new Error(`${file}: the header ends early`);
    fields.push(bytes.toString('latin1', start, i));
  }
  const [magic, width, height, max] = [fields[0], Number(fields[1]), Number(fields[2]), Number(fields[3])];
  if (magic !== 'P6' || max !== 255 || !(width > 0) || !(height > 0)) {
    throw new Error(`${file}: not an 8-bit binary PPM`);
  }
  const pixels = bytes.subarray(i + 1);
  if (pixels.length !== width * height * 3) throw new Error(`${file}: ${pixels.length} bytes of pixels, want ${width * height * 3}`);
  return { width, height, pixels };
}

async function main() {
  if (process.argv.length !== 3) {
    process.stderr.write('usage: node describe.js LIST\n');
    process.exit(2);
  }
  const files = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((line) => line.length > 0);
  await faceapi.tf.setBackend('wasm');
  await faceapi.tf.ready();
  const weights = path.join(path.dirname(require.resolve('@vladmandic/face-api/package.json')), 'model');
  await faceapi.nets.faceRecognitionNet.loadFromDisk(weights);
  const descriptors = [];
  for (const file of files) {
    const { width, height, pixels } = readPpm(file);
    const picture = faceapi.tf.tensor3d(pixels, [height, width, 3], 'int32');
    const descriptor = await faceapi.computeFaceDescriptor(picture);
    picture.dispose();
    descriptors.push(Array.from(descriptor, (v) => Number(v.toFixed(6))));
  }
  process.stdout.write(`${JSON.stringify({ backend: faceapi.tf.getBackend(), descriptors })}\n`);
}

main().catch((error) => {
  process.stderr.write(`describe.js: ${error.stack || error}\n`);
  process.exit(1);
});
