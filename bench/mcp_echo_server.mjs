// The floor of an MCP call over stdio, for bench/mcp_call_bench.mjs: a stdio server that answers
// "initialize" and every "tools/call" at once with the result given as its argument (JSON), with no
// bridge behind it. Its line handling is the toolkit server's, so the time of a call to it is two
// process hops, the JSON work and the client's own cost.
//   node bench/mcp_echo_server.mjs '<result JSON>'
const result = JSON.parse(process.argv[2] ?? '{"content":[{"type":"text","text":"\\"ok\\""}]}');

function answer(message) {
  if (message.id === undefined || message.id === null) return;
  const reply = message.method === 'initialize'
    ? { protocolVersion: message.params?.protocolVersion ?? '2024-11-05', capabilities: { tools: {} }, serverInfo: { name: 'echo', version: '1.0.0' } }
    : result;
  process.stdout.write(`${JSON.stringify({ jsonrpc: '2.0', id: message.id, result: reply })}\n`);
}

let buffer = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  buffer += chunk;
  for (let at = buffer.indexOf('\n'); at >= 0; at = buffer.indexOf('\n')) {
    const line = buffer.slice(0, at).trim();
    buffer = buffer.slice(at + 1);
    if (line.length > 0) answer(JSON.parse(line));
  }
});
