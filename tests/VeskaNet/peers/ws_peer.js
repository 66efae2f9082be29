// WebSocket test peer on the Node `ws` library, for the transport's interop tests. Same commands as
// websockets_peer.py: prints "PORT <n>", echoes, and answers "close:<code>:<reason>", "fragment:<n>", "ping".
// Exits when standard input closes.
'use strict';
const { WebSocketServer } = require('ws');

const server = new WebSocketServer({ host: '127.0.0.1', port: 0, maxPayload: 1 << 20, perMessageDeflate: false });

server.on('connection', (socket) => {
  socket.on('message', (data, isBinary) => {
    const text = isBinary ? null : data.toString('utf8');
    if (text !== null && text.startsWith('close:')) {
      const [, code, ...rest] = text.split(':');
      socket.close(Number(code), rest.join(':'));
      return;
    }
    if (text !== null && text.startsWith('fragment:')) {
      const count = Number(text.split(':')[1]);
      const whole = 'abcdefghij';
      const step = Math.max(1, Math.floor(whole.length / count));
      for (let i = 0; i < whole.length; i += step) {
        socket.send(whole.slice(i, i + step), { binary: false, fin: i + step >= whole.length });
      }
      return;
    }
    if (text === 'ping') {
      socket.once('pong', (payload) => socket.send('pong:' + (payload.toString() === 'probe' ? 'ok' : 'bad')));
      socket.ping('probe');
      return;
    }
    socket.send(data, { binary: isBinary });
  });
});

server.on('listening', () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
