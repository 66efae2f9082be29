// Word-channel interop client on the Node `ws` library: node ws_client.js <url> <origin> <scenario>.
// Prints what it saw and exits 0 when the scenario went as expected, 1 otherwise.
'use strict';
const WebSocket = require('ws');

const [url, origin, scenario] = process.argv.slice(2);
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
setTimeout(() => fail('timeout'), 15000).unref();

function open(options = {}) {
  return new WebSocket(url, { origin, perMessageDeflate: false, ...options });
}

if (scenario === 'session') {
  // Text (small and large), ping and pong, then a clean close from the client.
  const socket = open();
  const large = 'x'.repeat(100000) + '\u00e9';
  const expected = ['hello \u2713', large];
  socket.on('open', () => socket.send(expected[0]));
  socket.on('message', (data, isBinary) => {
    if (isBinary) fail('binary echo');
    const text = data.toString('utf8');
    if (text !== expected.shift()) fail('echo differs');
    if (expected.length === 1) socket.send(expected[0]);
    else socket.ping('probe');
  });
  socket.on('pong', (payload) => {
    if (payload.toString() !== 'probe') fail('pong payload');
    socket.close(1000);
  });
  socket.on('close', (code) => {
    if (code !== 1000) fail('close code ' + code);
    console.log('OK session');
    process.exit(0);
  });
  socket.on('error', (error) => fail('error ' + error.message));
} else if (scenario === 'binary') {
  const socket = open();
  socket.on('open', () => socket.send(Buffer.from([0, 1, 2])));
  socket.on('close', (code) => {
    if (code !== 1003) fail('close code ' + code);
    console.log('OK binary refused');
    process.exit(0);
  });
  socket.on('error', (error) => fail('error ' + error.message));
} else if (scenario === 'version8' || scenario === 'bad-origin') {
  // Version 8 clients name their origin Sec-WebSocket-Origin; the Origin header is added so that the version is
  // what the server refuses.
  const socket = scenario === 'version8'
    ? open({ protocolVersion: 8, headers: { Origin: origin } })
    : open({ origin: 'https://elsewhere.example' });
  socket.on('unexpected-response', (request, response) => {
    if (response.statusCode !== 403) fail('status ' + response.statusCode);
    console.log('OK refused 403');
    process.exit(0);
  });
  socket.on('open', () => fail('opened'));
  socket.on('error', (error) => fail('error ' + error.message));
} else {
  fail('unknown scenario ' + scenario);
}
