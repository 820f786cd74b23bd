// Per-call scripted replies chosen by rules, for runs that make several calls
// at once (writers, checkers, comparers) and need a different answer each.
//
// `POST /__config {"rules": [{system?, user?, model?, text, finish?, usage?,
// delay?, hold?, times?}]}`: the first rule whose every given matcher is found
// (a substring of the system text, of the last user text, or the exact model)
// answers the streamed request. `finish: "length"` ends it for length,
// `usage: false` leaves the usage out, `delay` sets the pause between writes,
// `hold` pauses the stream before its text until `POST /__release`, and
// `times` limits the rule to that many requests.

import { lastUserText } from './scenario.mjs';

function systemText(body) {
  const messages = Array.isArray(body?.messages) ? body.messages : [];
  return messages
    .filter((m) => m?.role === 'system')
    .map((m) => (typeof m.content === 'string' ? m.content : Array.isArray(m.content) ? m.content.map((p) => p?.text ?? '').join(' ') : ''))
    .join('\n');
}

function matches(rule, body) {
  if (rule.times !== undefined && rule.used >= rule.times) return false;
  if (rule.model !== undefined && body?.model !== rule.model) return false;
  if (rule.system !== undefined && !systemText(body).includes(rule.system)) return false;
  if (rule.user !== undefined && !lastUserText(body).includes(rule.user)) return false;
  return true;
}

/**
 * The rule answering a request, as the stream's script and the scenario it runs
 * under; the request's own scenario when no rule matches.
 */
export function applyReplyRules(rules, body, scenario) {
  const rule = (rules ?? []).find((r) => matches(r, body));
  if (!rule) return { scenario };
  rule.used = (rule.used ?? 0) + 1;
  const names = new Set(scenario.names);
  if (rule.finish === 'length') names.add('length');
  if (rule.usage === false) names.add('no-usage');
  const params = { ...scenario.params, ...(rule.delay !== undefined ? { delay: String(rule.delay) } : {}) };
  return { script: { text: rule.text ?? '', holdFirst: rule.hold === true }, scenario: { ...scenario, names, params } };
}

/** A held rule's stream waits before its first text, so no answer arrives until the release. */
export function holdBeforeText(items, script) {
  if (!script?.holdFirst) return items;
  const first = items.findIndex((item) => item.data?.choices?.[0]?.delta?.content);
  const at = first < 0 ? items.findIndex((item) => item.done) : first;
  return [...items.slice(0, at), { hold: true }, ...items.slice(at)];
}
