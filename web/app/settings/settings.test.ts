import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, type Settings } from '../../storage/settings';
import { applyDraft, CHATS_DIR_BUSY_TEXT, saveRefusal } from './settings-draft';
import { PROVIDER_CARDS, cardStatus, failureStatus, interviewModel, interviewPrompt, testModelKey, testOpenRouterKey } from './provider-tests';

const base: Settings = { ...DEFAULT_SETTINGS, lastSyncUserId: 'u1' };

describe('saving the draft', () => {
  it('writes only what the user changed, over the record current at saving time', () => {
    const draft = { ...base, displayName: 'Mira', temperature: base.temperature };
    // Meanwhile a sync brought a temperature, and this device signed in as another user.
    const current = { ...base, temperature: 0.3, lastSyncUserId: 'u2' };
    expect(applyDraft(current, base, draft)).toEqual({ ...current, displayName: 'Mira' });
  });

  it('never writes the local-only user marker, and removes a field the draft removed', () => {
    const baseline = { ...base, userSkill: 'x' };
    const { userSkill: _gone, ...draft } = { ...baseline, lastSyncUserId: 'stale' };
    const next = applyDraft({ ...baseline, lastSyncUserId: 'u9' }, baseline, draft);
    expect(next.lastSyncUserId).toBe('u9');
    expect('userSkill' in next).toBe(false);
  });

  it('refuses a new local file location while a reply runs', () => {
    expect(saveRefusal(base, { ...base, chatsDir: '/tmp/x' }, true)).toBe(CHATS_DIR_BUSY_TEXT);
    expect(saveRefusal(base, { ...base, chatsDir: '/tmp/x' }, false)).toBeUndefined();
    expect(saveRefusal(base, { ...base, temperature: 1 }, true)).toBeUndefined();
  });
});

describe('provider tests', () => {
  const abort = Object.assign(new Error('The operation was aborted.'), { name: 'AbortError' });
  it.each([
    ['bad sk-or-v1-9f_Z-x', 'tested-key', 'bad [key]'],
    ['Venice rejected  my-secret  and my-secret', ' my-secret ', 'Venice rejected [key] and [key]'],
    ['HTTP 429 from host', 'k', 'Rate limited (429) · try again shortly'],
    ['Rate Limit exceeded', 'k', 'Rate limited (429) · try again shortly'],
    [abort, 'k', 'Check timed out · key not verified'],
    ['request timeout', 'k', 'Check timed out · key not verified'],
    ['', 'k', 'Check failed · no error details returned'],
  ])('%s → %s', (error, key, status) => {
    expect(failureStatus(typeof error === 'string' ? new Error(error) : error, key)).toBe(status);
  });

  it('cuts the cleaned text to 240 characters', () => {
    expect(failureStatus(new Error('x'.repeat(300)), 'k')).toHaveLength(240);
  });

  const answer = (status: number, body: unknown) => async (url: string, init?: RequestInit) => {
    calls.push({ url, auth: new Headers(init?.headers).get('Authorization') });
    return new Response(JSON.stringify(body), { status });
  };
  let calls: { url: string; auth: string | null }[] = [];

  it.each([
    [200, { data: { limit_remaining: 3 } }, 'Key verified'],
    [200, { data: { limit_remaining: 0 } }, 'Key valid · spending limit reached'],
    [200, { data: { limit_remaining: null } }, 'Key verified'],
    [200, { nope: true }, 'Key check returned an unexpected response'],
    [401, {}, 'Key rejected (401)'],
    [429, {}, 'Rate limited (429) · try again shortly'],
    [503, {}, 'Key check unavailable (HTTP 503)'],
  ])('OpenRouter answers %i %j → %s, asked with the trimmed key', async (status, body, text) => {
    calls = [];
    expect(await testOpenRouterKey(answer(status, body), ' good ')).toBe(text);
    expect(calls).toEqual([{ url: 'https://openrouter.ai/api/v1/key', auth: 'Bearer good' }]);
  });

  it('an OpenRouter check that gets no answer says so without the web view’s words', async () => {
    const refused = async () => {
      throw new TypeError('Failed to fetch');
    };
    expect(await testOpenRouterKey(refused, 'k')).toBe('OpenRouter could not be reached. Check your connection and try again.');
  });

  it('Venice and Routeway send one short request with the draft key; an empty reply asks to try again', async () => {
    const seen: unknown[] = [];
    const venice = PROVIDER_CARDS[1];
    const call = async (s: Settings, r: { model: string; maxTokens?: number; webSearch?: string }) => {
      seen.push([s.apiKey, r.model, r.maxTokens, r.webSearch]);
      return seen.length === 1 ? 'OK' : '  ';
    };
    const draft = { ...base, apiKey: ' unsaved ' };
    expect(await testModelKey(call, draft, venice)).toBe('Connected · test passed');
    expect(await testModelKey(call, draft, venice)).toBe('No reply · try again');
    expect(seen[0]).toEqual(['unsaved', 'qwen-3-6-plus', 512, 'off']);
    const failing = async () => {
      throw new Error('Venice: 401 invalid key unsaved');
    };
    expect(await testModelKey(failing, draft, venice)).toBe('Venice: 401 invalid key [key]');
  });

  it('the card status: disabled, the result for the tested key, a loaded balance, entered, or not connected', () => {
    const result = { key: 'a', status: 'Key verified' };
    const loaded = {};
    const refused = { error: 'Key rejected' };
    expect(cardStatus(false, 'a', result, loaded)).toBe('Disabled');
    expect(cardStatus(true, 'a', result, loaded)).toBe('Key verified');
    expect(cardStatus(true, 'ab', result, loaded)).toBe('Connected · balance loaded');
    expect(cardStatus(true, 'ab', result, refused)).toBe('Key entered · not checked');
    expect(cardStatus(true, 'ab', result)).toBe('Key entered · not checked');
    expect(cardStatus(true, '', undefined, loaded)).toBe('Not connected');
  });
});

describe('the interview', () => {
  it('asks the first enabled provider with a key and sends only the answered lines', () => {
    expect(interviewModel(base)).toBeUndefined();
    expect(interviewModel({ ...base, apiKey: 'v', routewayApiKey: 'r' })).toBe('glm-5.3-flash-uncensored');
    expect(interviewModel({ ...base, apiKey: 'v', openrouterApiKey: 'o', openrouterEnabled: false })).toBe('qwen-3-6-plus');
    expect(interviewPrompt({ tone: ' terse ', avoid: '', boundaries: 'none', other: ' ' })).toBe('Writing style / tone: terse\nContent boundaries: none');
  });
});
