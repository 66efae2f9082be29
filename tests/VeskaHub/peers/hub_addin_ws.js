// The Word add-in's side of the hub channel on the Node `ws` library: node hub_addin_ws.js <url> <origin> [answer].
// Says hello, reports focus, pings with n = 7, then waits for the server's pong and for a final, prints the
// final's take id and text, and closes with 1000. With `answer` it also prints the final's frame as received
// (hex of its bytes) and reports it inserted before closing. Exits 0 when all of that happened, 1 otherwise.
'use strict';
const WebSocket = require('ws');

const [url, origin, mode] = process.argv.slice(2);
const answer = mode === 'answer';
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
setTimeout(() => fail('timeout'), 15000).unref();

const socket = new WebSocket(url, { origin, perMessageDeflate: false });
let pong = false;
let final = null;
let raw = null;
socket.on('open', () => {
  socket.send(JSON.stringify({ proto: 1, type: 'hello', kind: 'word', version: '1.0',
    caps: { html: false, uncertainMarks: true } }));
  socket.send(JSON.stringify({ proto: 1, type: 'focus', canInsert: true, docKey: 'doc-1', title: 'Notes' }));
  socket.send(JSON.stringify({ proto: 1, type: 'ping', n: 7 }));
});
socket.on('message', (data, isBinary) => {
  if (isBinary) fail('binary message');
  const message = JSON.parse(data.toString('utf8'));
  if (message.proto !== 1) fail('proto ' + message.proto);
  if (message.type === 'pong') {
    if (message.n !== 7) fail('pong n ' + message.n);
    pong = true;
  } else if (message.type === 'final') {
    final = message;
    raw = data;
  }
  if (pong && final) {
    console.log('FINAL ' + final.takeId + ' ' + final.text);
    if (answer) {
      console.log('RAW ' + Buffer.from(raw).toString('hex'));
      socket.send(JSON.stringify({ proto: 1, type: 'inserted', takeId: final.takeId, ok: true, how: 'word' }));
    }
    socket.close(1000);
  }
});
socket.on('unexpected-response', (request, response) => fail('status ' + response.statusCode));
socket.on('close', (code) => {
  if (!pong || !final) fail('closed early with ' + code);
  console.log('OK');
  process.exit(0);
});
socket.on('error', (error) => fail('error ' + error.message));
