// @vitest-environment node
// Team runs in the main window's store, sent through the road's send entry,
// against the fake OpenRouter.
import { describe, expect, it } from 'vitest';
import type { Settings } from '../storage/settings';
import { BUSY_TEXT, createChatRoad } from '../chat/generation/chat-road';
import { until, useFakeProviders } from '../providers/test-fakes';
import { TEST_SETTINGS, modelCalls, testChat, testStore } from '../chat/test-store';
import { createTeamRuns } from './team-runs';
import type { TurboRun } from './turbo-rules';

const { openrouter } = useFakeProviders('openrouter');
const held = async () => ((await (await fetch(`${openrouter.base}/__held`)).json()) as { held: number }).held;
const release = () => fetch(`${openrouter.base}/__release`, { method: 'POST' });
const sent = async () => (await openrouter.log('/api/v1/chat/completions')).length;

function setup(swarm: Record<string, unknown> | undefined, extra: Partial<Settings> = {}, scopeArmed = false) {
  const settings: Settings = { ...TEST_SETTINGS, orProviderSort: 'default', ...(swarm ? { swarm } : {}), ...extra };
  const t = testStore([testChat('c1', { messages: [{ id: 'u0', role: 'user', content: 'earlier' }, { id: 'a0', role: 'assistant', content: 'before', model: 'z-ai/glm-5.2' }] })], settings);
  const team = createTeamRuns(t.store, { streamChatCompletion: modelCalls.streamChatCompletion, scopeArmed: () => scopeArmed });
  const road = createChatRoad(t.store, { streamChatCompletion: modelCalls.streamChatCompletion, deviceId: () => 'd', teamSend: team.route, teamBusy: () => !!team.current().busy });
  const send = (text: string, docs: { name: string; content: string }[] = []) => road.sendFromComposer({ text, docs: docs as never });
  const idle = () => until(() => team.current().running.length === 0, 'the run to end');
  return { ...t, team, road, send, idle, reply: () => t.current().messages.at(-1)! };
}

const turbo3 = { mode: 'turbo', turbo: { model: 'z-ai/glm-5.3', host: 'StreamLake', workers: 12 } };

describe('turbo in the window', () => {
  it('one live reply replaced as writers finish, busy status per writer, Send refused meanwhile; the end carries the run', async () => {
    await openrouter.configure({ rules: [{ user: 'portion 1 of 3', text: '## A\n\nfirst', hold: true }, { system: 'assigned portion', text: '## B\n\nother', delay: 0 }] });
    const t = setup(turbo3);
    expect(t.send('Write it')).toEqual({ accepted: true, chatId: 'c1' });
    expect(t.team.current()).toMatchObject({ busy: 'Turbo · writing 0/3…', running: ['turbo'] });
    await until(async () => (await held()) === 1 && t.team.current().busy === 'Turbo · writing 2/3…', 'two writers done, one held');
    const live = t.reply();
    expect(live).toMatchObject({ role: 'assistant', model: 'z-ai/glm-5.3', meta: 'Turbo · Low reasoning · No checker', turboRun: { note: 'In progress' } });
    expect(live.content).toContain('### Section 1\n\nWriting…');
    expect(t.send('another')).toEqual({ accepted: false });
    await release();
    await t.idle();
    const messages = t.current().messages;
    expect(messages.map((m) => m.role)).toEqual(['user', 'assistant', 'user', 'assistant']);
    expect(messages[2].content).toBe('Write it');
    const done = t.reply();
    expect(done.content).toBe('## A\n\nfirst\n\n---\n\n## B\n\nother\n\n---\n\n## B\n\nother');
    expect(done.meta).toMatch(/^3\/3 sections finished · Low reasoning · No checker · \d+\.\ds · .* in · .* out · .* reasoning · \$\d\.\d{5}$/);
    expect((done.turboRun as TurboRun).sections).toHaveLength(3);
    expect(done.costUsd).toBeGreaterThan(0);
    expect(t.events('turbo_run')).toEqual([done.meta]);
    expect(t.team.current().busy).toBeNull();
    // The writers' context is the chat before the request.
    const user = JSON.parse(((await openrouter.log("/api/v1/chat/completions"))[0].body as { messages: { content: string }[] }).messages[1].content.split('\n')[0]);
    expect(JSON.parse(user.conversation).messages.map((m: { content: string }) => m.content)).toEqual(['earlier', 'before']);
  });

  it('Redo, Sharper and Continue wait while a run writes its reply, so the next request holds one answer to the question', async () => {
    await openrouter.configure({ rules: [{ system: 'assigned portion', text: '## A\n\nturbo', hold: true }, { text: 'plain', delay: 0 }] });
    const t = setup(turbo3);
    t.send('Write it');
    await until(async () => (await held()) === 3, 'the writers held');
    expect([t.road.redoLast('c1', false), t.road.redoLast('c1', true), t.road.continueStory('c1')]).toEqual([false, false, false]);
    await release();
    await t.idle();
    await t.store.updateSettings((s) => ({ ...s, swarm: { ...turbo3, mode: null } }));
    const before = await sent();
    expect(t.send('next').accepted).toBe(true);
    await until(() => t.reply().content === 'plain' || t.reply().content.startsWith('Hello'), 'the plain reply');
    const body = (await openrouter.log('/api/v1/chat/completions'))[before].body as { messages: { role: string; content: string }[] };
    expect(body.messages.filter((m) => m.role === 'assistant').map((m) => m.content)).toEqual(['before', expect.stringContaining('turbo')]);
    expect(t.current().messages.filter((m) => m.role === 'assistant' && !m.deleted)).toHaveLength(3);
  });

  it('Stop ends unfinished writers as stopped, with no "Turbo stopped:"', async () => {
    await openrouter.configure({ rules: [{ system: 'assigned portion', text: 'x', hold: true }] });
    const t = setup(turbo3);
    t.send('Write it');
    await until(async () => (await held()) === 3, 'three held writers');
    t.team.stop('turbo');
    await t.idle();
    expect(t.reply().content.match(/Could not finish: Stopped by you/g)).toHaveLength(3);
    expect(t.reply().content).not.toContain('Turbo stopped:');
    await release();
  });

  it.each([
    ['an oversized chat', turbo3, 'x'.repeat(12_000), 'Turbo stopped: Turbo needs more than its $0.10 preview budget for this context. Shorten the chat or use Standard.'],
  ])('%s gets the budget text and no request', async (_, swarm, text, content) => {
    const t = setup(swarm);
    t.send(text);
    await t.idle();
    expect(t.reply().content).toBe(content);
    expect(t.store.state.appError).toBe(`Turbo: ${content.slice('Turbo stopped: '.length)}`);
    expect(await sent()).toBe(0);
  });

  it('an unready Turbo keeps the draft; with a document the send is an ordinary reply', async () => {
    const t = setup({ mode: 'turbo', turbo: { model: 'z-ai/glm-5.3', host: '' } });
    expect(t.send('Write it')).toEqual({ accepted: false });
    expect(t.store.state.appError).toBe('Turbo preview needs an OpenRouter model and a pinned host in Swarm settings.');
    const u = setup(turbo3);
    expect(u.send('Read this', [{ name: 'a.txt', content: 'doc' }]).accepted).toBe(true);
    await u.road.idle();
    expect(u.reply().turboRun).toBeUndefined();
    expect(u.reply().role).toBe('assistant');
  });
});

describe('smart value and smart in the window', () => {
  it('smart value ends with its run record, summary and logged line', async () => {
    await openrouter.configure({ rules: [
      { system: 'concise planner', text: 'plan' }, { system: 'Write the requested final answer', text: 'the answer' }, { system: 'Independently review', text: '{"pass":true,"failures":[]}' },
    ] });
    const t = setup({ mode: 'value' });
    t.send('Do it');
    await t.idle();
    expect(t.reply()).toMatchObject({ model: 'z-ai/glm-5.3-flash', content: 'the answer', valueRun: { passed: true, note: 'Passed model review' } });
    expect(t.reply().meta).toMatch(/^Value · Passed model review · 3 calls · GLM 5\.3: .* tokens · Flash: .* tokens · 1:\d+\.\d · \$\d\.\d{5}$/);
    expect(t.events('value_run')).toEqual([t.reply().meta]);
  });

  it.each([
    [{ mode: 'smart', smart: { panel: ['z-ai/glm-5.3', 'z-ai/glm-5.3', 'deepseek/deepseek-v4.1-flash'] } }, {}, 'Choose three different panel models.'],
    [{ mode: 'value' }, { web: true }, 'Value preview supports text and text documents. Switch to Single for images, web, scope or special document/plan modes; your draft is still here.'],
    [{ mode: 'smart' }, { scope: true }, 'Smart preview supports text and text documents. Switch to Single for images, web, scope or special document/plan modes; your draft is still here.'],
    [{ mode: 'value' }, { scope: true }, 'Value preview supports text and text documents. Switch to Single for images, web, scope or special document/plan modes; your draft is still here.'],
  ])('a refused smart send keeps the draft and makes no request %#', async (swarm, { scope, ...flags }: { web?: boolean; scope?: boolean }, text) => {
    const t = setup(swarm, {}, scope);
    expect(t.road.sendFromComposer({ text: 'q', ...flags })).toEqual({ accepted: false });
    expect(t.store.state.appError).toBe(text);
    expect(await sent()).toBe(0);
  });
});

describe('a single chat still writing a reply', () => {
  it.each([['turbo', turbo3], ['smart', { mode: 'smart' }], ['value', { mode: 'value' }]])('refuses a %s send with the still-writing text', async (_, swarm) => {
    const t = setup(undefined);
    expect(t.send('hi [fake:hold]').accepted).toBe(true);
    await until(async () => (await held()) === 1, 'the held reply');
    await t.store.updateSettings((s) => ({ ...s, swarm }));
    expect(t.send('Write it')).toEqual({ accepted: false });
    expect(t.store.state.appError).toBe(BUSY_TEXT);
    expect(t.events('send_blocked')).toEqual(['single mode is mid-reply']);
    expect(t.team.current().running).toEqual([]);
    expect(await sent()).toBe(1);
    await release();
    await t.road.idle();
  });
});

describe('call in', () => {
  it('count 0 sends the question alone; the next send goes to the chat model; arming clears the mode and a mode choice disarms', async () => {
    await openrouter.configure({ rules: [{ model: 'z-ai/glm-5.3', text: 'Specialist view.' }] });
    const t = setup({ mode: 'smart' }, { advancedCallIn: { model: 'z-ai/glm-5.3', messageCount: 0 } });
    t.team.toggleCallIn();
    await until(() => t.store.state.settings.swarm?.mode === null, 'the mode cleared');
    expect(t.send('Is this right?')).toEqual({ accepted: true, chatId: 'c1' });
    expect(t.team.current().callInArmed).toBe(false);
    await t.idle();
    const [question, reply] = t.current().messages.slice(-2);
    expect(question).toMatchObject({ role: 'user', content: 'Is this right?', meta: 'Advanced Call In' });
    expect(reply).toMatchObject({ model: 'z-ai/glm-5.3', content: '**Advanced Call In · GLM 5.3**\n\nSpecialist view.', meta: 'Advanced Call In · 0 context characters' });
    const [first] = await openrouter.log('/api/v1/chat/completions');
    expect(JSON.parse((first.body as { messages: { content: string }[] }).messages[1].content)).toEqual({ question: 'Is this right?', context: '' });
    t.send('And now?');
    await t.road.idle();
    const all = await openrouter.log('/api/v1/chat/completions');
    expect((all.at(-1)!.body as { model: string }).model).toBe('z-ai/glm-5.2');
    t.team.toggleCallIn();
    t.team.disarmCallIn();
    expect(t.team.current().callInArmed).toBe(false);
  });

  it('images block it with its text; a bad configuration keeps the draft and the armed state', async () => {
    const t = setup(undefined, { advancedCallIn: { model: '', messageCount: 6 } });
    t.team.toggleCallIn();
    expect(t.road.sendFromComposer({ text: 'q', images: ['data:image/png;base64,AA'] })).toEqual({ accepted: false });
    expect(t.store.state.appError).toBe('Call In currently accepts text and document text. Remove images before sending.');
    expect(t.send('q')).toEqual({ accepted: false });
    expect(t.store.state.appError).toBe('Choose a specialist model above Call In.');
    expect(t.team.current().callInArmed).toBe(true);
    expect(await sent()).toBe(0);
  });

  it.each([
    ['the missing key, once it is added', { openrouterApiKey: '' }, (s: Settings) => ({ ...s, openrouterApiKey: 'sk-or-new' })],
    ['the missing specialist, once one is chosen', { advancedCallIn: { model: '', messageCount: 6 } }, (s: Settings) => ({ ...s, advancedCallIn: { model: 'z-ai/glm-5.3', messageCount: 6 } })],
  ])('a refusal for %s clears itself; other setting changes leave it', async (_, broken, fix) => {
    const t = setup(undefined, { advancedCallIn: { model: 'z-ai/glm-5.3', messageCount: 6 }, ...broken });
    t.team.toggleCallIn();
    expect(t.send('q')).toEqual({ accepted: false });
    const refusal = t.store.state.appError;
    expect(refusal).toBeTruthy();
    await t.store.updateSettings((s) => ({ ...s, systemPrompt: 'Other.' }));
    expect(t.store.state.appError).toBe(refusal);
    await t.store.updateSettings(fix);
    expect(t.store.state.appError).toBeNull();
  });
});
