// Which scripted behaviour a request asks for. A scenario is named by a marker
// in the last user message ("[fake:429 times=2 retry-after=120]"), by the bearer
// key ("fake-401") or by the model ("fake/keepalive"); several names may be
// joined with commas. Without one the fake answers normally.

const MARKER = /\[fake:([^\]]*)\]/;

function parseMarker(text) {
  const names = new Set();
  const params = {};
  for (const word of text.trim().split(/\s+/)) {
    if (!word) continue;
    const eq = word.indexOf('=');
    if (eq > 0) params[word.slice(0, eq)] = word.slice(eq + 1);
    else for (const name of word.split(',')) if (name) names.add(name);
  }
  return { names, params };
}

function messageText(content) {
  if (typeof content === 'string') return content;
  if (Array.isArray(content)) return content.map((p) => (p && p.type === 'text' ? p.text : '')).join(' ');
  return '';
}

export function lastUserText(body) {
  const messages = Array.isArray(body?.messages) ? body.messages : [];
  for (let i = messages.length - 1; i >= 0; i--) {
    if (messages[i]?.role === 'user') return messageText(messages[i].content);
  }
  return '';
}

export function bearerKey(headers) {
  const auth = headers.authorization ?? '';
  return auth.startsWith('Bearer ') ? auth.slice(7).trim() : '';
}

/** The scenario of a request: its names, parameters and a signature that counts repeats. */
export function scenarioOf(headers, body) {
  const markers = [];
  const marker = MARKER.exec(lastUserText(body));
  if (marker) markers.push(marker[1]);
  const key = bearerKey(headers);
  if (key.startsWith('fake-')) markers.push(key.slice(5));
  if (typeof body?.model === 'string' && body.model.startsWith('fake/')) markers.push(body.model.slice(5));
  const merged = parseMarker(markers.join(' '));
  return { ...merged, signature: markers.join('|') };
}

/** A scenario with `times=N` applies to its first N requests; later ones are answered normally. */
export function activeScenario(scenario, counters) {
  if (!scenario.signature) return scenario;
  const seen = (counters.get(scenario.signature) ?? 0) + 1;
  counters.set(scenario.signature, seen);
  const times = Number(scenario.params.times);
  if (Number.isFinite(times) && seen > times) return { names: new Set(), params: scenario.params, signature: scenario.signature };
  return scenario;
}
