import { describe, expect, it } from 'vitest';
import type { Conversation, Folder } from '../storage/records';
import { deleteAskTexts, promoteArtifacts, selectionText, selectionToDelete, sortWorkspaces } from './chat-lists';
import { placeMenu } from '../common/menu-placement';
import { archiveStatusText, draftNewChat, nextArchiveWait, restoreReorganisation, UNDO_GONE_WORKSPACE_TEXT, UNDO_NEWER_TEXT } from './quick-home';
import { offersInstall } from './install-prompt';
import { hasChatKey } from './require-key';
import { beginSwipe, endSwipe, moveSwipe } from './swipes';
import { cleanTitle, fitTitle } from './titles';
import { generationTimerText, pickTarget } from './top-bar';
import { chatAfterLeavingToolView, shownView } from './views';

const chat = (id: string, extra: Partial<Conversation> = {}): Conversation => ({
  id, title: id, mode: 'single', messages: [], createdAt: 0, updatedAt: 0, ...extra,
});
const art = (id: string, content = '') => ({ id, name: id, content });
const said = [{ id: 'm', role: 'user' as const, content: 'q' }];
const H = 3_600_000;

describe('menu placement', () => {
  const win = { width: 1000, height: 800 };
  it.each([
    ['hangs under the opener, right edges aligned', { right: 500, bottom: 100, top: 80 }, { width: 200, height: 300 }, { left: 300, top: 102 }],
    ['opens above a row near the bottom', { right: 500, bottom: 700, top: 680 }, { width: 200, height: 300 }, { left: 300, top: 378 }],
    ['is pushed right to 8 px from the left edge', { right: 100, bottom: 100, top: 80 }, { width: 200, height: 100 }, { left: 8, top: 102 }],
    ['stays 8 px inside the right edge', { right: 1200, bottom: 100, top: 80 }, { width: 200, height: 100 }, { left: 792, top: 102 }],
    ['above would leave the window: clamped to 8 px from the top', { right: 500, bottom: 500, top: 480 }, { width: 200, height: 600 }, { left: 300, top: 8 }],
    ['taller than the window: its top stays visible at 8 px', { right: 500, bottom: 100, top: 80 }, { width: 200, height: 900 }, { left: 300, top: 8 }],
  ])('%s', (_name, anchor, menu, expected) => {
    expect(placeMenu(anchor, menu, win)).toEqual(expected);
  });
});

describe('touch swipes', () => {
  const run = (x0: number, moves: [number, number][], o: { width?: number; sidebar?: boolean; panel?: boolean } = {}) => {
    let track = beginSwipe({ x: x0, y: 300, viewportWidth: o.width ?? 400, sidebarOpen: o.sidebar ?? false, panelOpen: o.panel ?? false });
    for (const [x, y] of moves) track = moveSwipe(track, x, y);
    const [x, y] = moves[moves.length - 1];
    return endSwipe(track, x, y);
  };
  it.each([
    ['a 70 px right swipe from 30 px opens the sidebar', 30, [[50, 302], [100, 305]], {}, 'open-sidebar'],
    ['the same swipe from 100 px does nothing', 100, [[120, 302], [170, 305]], {}, null],
    ['a right swipe anywhere closes an open panel', 200, [[230, 300], [290, 300]], { panel: true }, 'close-panel'],
    ['a left swipe closes an open sidebar', 250, [[220, 300], [150, 300]], { sidebar: true }, 'close-sidebar'],
    ['a left swipe from the right edge opens the artifacts panel', 380, [[350, 300], [300, 300]], {}, 'open-artifacts'],
    ['under 60 px is ignored', 30, [[50, 300], [85, 300]], {}, null],
    ['a mostly vertical move drops the touch', 30, [[34, 320], [120, 330]], {}, null],
    ['wider than 720 px: no swipes', 30, [[50, 300], [120, 300]], { width: 900 }, null],
  ] as const)('%s', (_name, x0, moves, o, expected) => {
    expect(run(x0, moves as unknown as [number, number][], o)).toBe(expected);
  });
});

describe('titles', () => {
  it.each([
    ['Title: "The Drowned Bell."', 'The Drowned Bell'],
    ['Name — **Lanterns over Vael**\nsecond line', 'Lanterns over Vael'],
    ['chat - `Quiet   harbour!?`', 'Quiet harbour'],
    ['“Curly quoted”', 'Curly quoted'],
    // 32-character cut, then back to the last blank after position 12.
    ['An unusually long proposal for a title that rambles', 'An unusually long proposal for'],
    ['Supercalifragilistic expialidocious words', 'Supercalifragilistic'],
    ['Abcdefghijklmnopqrstuvwxyzabcdefghijkl', 'Abcdefghijklmnopqrstuvwxyzabcdef'],
  ])('%j becomes %j', (reply, title) => {
    expect(cleanTitle(reply)).toBe(title);
  });

  it('fitting drops whole words, then characters of a lone word down to 4', () => {
    const fits = (max: number) => (t: string) => t.length <= max;
    expect(fitTitle('The Drowned Bell', fits(20))).toBe('The Drowned Bell');
    expect(fitTitle('The Drowned Bell', fits(12))).toBe('The Drowned');
    expect(fitTitle('Extraordinarily', fits(6))).toBe('Extrao');
    expect(fitTitle('Extraordinarily', fits(1))).toBe('Extr');
  });
});

describe('quick chat archiving', () => {
  const now = 100 * H;
  const quick = (id: string, idleMs: number, extra: Partial<Conversation> = {}) =>
    chat(id, { quick: true, messages: said, updatedAt: now - idleMs, ...extra });

  it.each([
    ['archived', quick('a', 0, { archived: true }), [], false, 'Archived'],
    ['guarded beats everything else', quick('a', 25 * H), [], true, 'Archive paused while open or generating'],
    ['outside the latest ten', quick('old', 5 * H), Array.from({ length: 10 }, (_, i) => quick(`n${i}`, i * 1000)), false, 'Archiving shortly · outside your latest 10'],
    ['24 hours up', quick('a', 24 * H), [], false, 'Archiving shortly · 24 hours inactive'],
    ['30 s left', quick('a', 24 * H - 30_000), [], false, 'Archives in 0h 0m 30s'],
    ['rounded up to whole seconds', quick('a', 2 * H + 1), [], false, 'Archives in 22h 0m 0s'],
    ['minutes and seconds unpadded', quick('a', 24 * H - (3 * H + 5 * 60_000 + 7_000)), [], false, 'Archives in 3h 5m 7s'],
  ] as const)('%s', (_name, c, others, guarded, text) => {
    expect(archiveStatusText(c, [c, ...others], now, guarded)).toBe(text);
  });

  it('the timer waits for the earliest unguarded 24-hour mark, clamped to 50 ms … 30 s', () => {
    expect(nextArchiveWait([quick('a', 24 * H - 10_000)], now, new Set())).toBe(10_000);
    expect(nextArchiveWait([quick('a', 24 * H + 5)], now, new Set())).toBe(50);
    expect(nextArchiveWait([quick('a', H)], now, new Set())).toBe(30_000);
    expect(nextArchiveWait([quick('a', 24 * H - 10_000)], now, new Set(['a']))).toBe(30_000);
    expect(nextArchiveWait([quick('e', 24 * H, { messages: [] })], now, new Set())).toBe(30_000);
  });
});

describe('quick undo', () => {
  const before = chat('c', { quick: true });
  const after = chat('c', { folderId: 'w' });
  it('restores the four reorganised fields from before', () => {
    const result = restoreReorganisation({ before, after, label: '' }, { ...after, title: 'renamed' }, []);
    expect(result).toEqual({ chat: { ...after, title: 'renamed', quick: true, folderId: undefined } });
  });
  it('refuses over a newer reorganisation, or into a workspace that is gone; does nothing for a deleted chat', () => {
    expect(restoreReorganisation({ before, after, label: '' }, { ...after, archived: true }, [])).toEqual({ error: UNDO_NEWER_TEXT });
    const moved = { before: chat('c', { folderId: 'gone' }), after: chat('c', { folderId: 'w' }), label: '' };
    expect(restoreReorganisation(moved, moved.after, [{ id: 'w', name: 'W' }])).toEqual({ error: UNDO_GONE_WORKSPACE_TEXT });
    expect(restoreReorganisation({ before, after, label: '' }, undefined, [])).toBeUndefined();
  });
});

describe('new chats for a send without a selected chat', () => {
  const list = [chat('q', { quick: true, quickSeq: 4 }), chat('o', { seq: 7 })];
  it.each([
    ['quick home, switch untouched', true, undefined, { quick: true, quickSeq: 5, mode: 'single', zaruRoruOn: false }],
    ['quick home, ZaruRoru on', true, true, { quick: true, mode: 'dual', zaruRoruOn: true }],
    ['elsewhere, untouched', false, undefined, { mode: 'dual', seq: 8, folderId: 'w' }],
    ['elsewhere, switched off', false, false, { mode: 'single', zaruRoruOn: false }],
    ['elsewhere, switched on', false, true, { mode: 'dual', zaruRoruOn: true }],
  ] as const)('%s', (_name, quickHome, dualChoice, expected) => {
    const made = draftNewChat({ list, quickHome, dualChoice, model: 'm', workspaceId: () => 'w', now: 5 });
    expect(made).toMatchObject({ ...expected, model: 'm', messages: [] });
    expect([made.quick === true, made.folderId !== undefined]).toEqual([quickHome, !quickHome]);
  });
});

describe('keys, views and the top bar', () => {
  it.each([
    [{ apiKey: 'v', openrouterApiKey: '' }, true],
    [{ apiKey: 'v', openrouterApiKey: '', veniceEnabled: false }, false],
    [{ apiKey: '', openrouterApiKey: 'o' }, true],
    [{ apiKey: '', openrouterApiKey: 'o', openrouterEnabled: false }, false],
    [{ apiKey: ' ', openrouterApiKey: '' }, false],
    [{ apiKey: '', openrouterApiKey: '', routewayApiKey: 'r' }, false],
  ])('a chat key in %j: %s', (s, expected) => {
    expect(hasChatKey(s)).toBe(expected);
  });

  it('the workspace and voice views are shown as the chat view', () => {
    expect(['workspace', 'voice', 'arena'].map((v) => shownView(v as never))).toEqual(['dual', 'dual', 'arena']);
  });

  it('leaving a tool view keeps an ordinary chat, else the last ordinary one, else the newest plain chat', () => {
    const list = [chat('voice', { voice: true, updatedAt: 9 }), chat('q', { quick: true, updatedAt: 8 }), chat('o1', { updatedAt: 5 }), chat('o2', { updatedAt: 7 })];
    expect(chatAfterLeavingToolView(list, list[2], undefined)).toEqual({ select: 'o1', remember: true });
    expect(chatAfterLeavingToolView(list, list[1], 'o1')).toEqual({ select: 'o1', remember: false });
    expect(chatAfterLeavingToolView(list, list[1], 'gone')).toEqual({ select: 'o2', remember: false });
    expect(chatAfterLeavingToolView(list, list[0], undefined).select).toBe('q');
  });

  it('a pick goes to the default with no chat, to the chat otherwise, and is ignored in tool views', () => {
    const s = { model: 'd' };
    expect(pickTarget('dual', undefined, s, 'x')).toEqual({ kind: 'default' });
    expect(pickTarget('dual', chat('c'), s, 'x')).toEqual({ kind: 'chat', id: 'c' });
    expect(pickTarget('dual', chat('c', { model: 'x' }), s, 'x')).toEqual({ kind: 'none' });
    expect(pickTarget('room', chat('c'), s, 'x')).toEqual({ kind: 'ignore' });
  });

  it('the generation timer counts while busy, then shows the last reply time', () => {
    const c = chat('c', { messages: [{ id: 'a', role: 'assistant', content: '', genMs: 4200 }, { id: 'p', role: 'assistant', content: '', ping: true }] });
    expect(generationTimerText(c, 1000, 3350)).toBe('⏱ 2.4s');
    expect(generationTimerText(c, null, 0)).toBe('⏱ 4.2s');
    expect(generationTimerText(chat('e'), null, 0)).toBeNull();
  });
});

describe('sidebar lists and deleting', () => {
  const folders: Folder[] = [
    { id: 'a', name: 'Beta', createdAt: 1 },
    { id: 'b', name: 'alpha', createdAt: 2 },
  ];
  it.each([
    ['recentGroup', ['b', 'a']],
    ['alpha', ['b', 'a']],
    ['recentChat', ['a', 'b']],
  ])('workspace order %s', (sort, ids) => {
    expect(sortWorkspaces(folders, [chat('c', { folderId: 'a', updatedAt: 9 })], sort).map((f) => f.id)).toEqual(ids);
  });

  it('a ticked workspace takes all its chats, of any kind, and counts them', () => {
    const chats = [chat('in', { folderId: 'a' }), chat('sys', { folderId: 'a', voice: true }), chat('loose', { folderId: 'b' }), chat('other')];
    const ids = selectionToDelete(chats, new Set(['loose']), new Set(['a']));
    expect(ids).toEqual(['in', 'sys', 'loose']);
    expect(selectionText(1, ids.length)).toBe('1 group · 3 chats selected');
    expect(selectionText(0, 1)).toBe('1 chat selected');
  });

  it.each([
    ['one chat', [chat('c', { title: '' })], [], 'Delete “Untitled”?', undefined],
    ['one chat with artifacts', [chat('c', { artifacts: [art('a'), art('b')] })], [], 'Delete “c”?', 'This chat holds 2 artifacts. They will be deleted too.'],
    ['chats and a group', [chat('c', { artifacts: [art('a')] }), chat('d')], [{ id: 'w', name: 'W' }], 'Delete 2 chats and 1 group?', '2 chats and 1 group hold 1 artifact. They will be deleted too.'],
    ['two groups', [], [{ id: 'w', name: 'W', sharedArtifacts: [art('a')] }, { id: 'v', name: 'V' }], 'Delete 2 groups?', '2 groups hold 1 artifact. They will be deleted too.'],
  ] as const)('confirmation for %s', (_name, chats, fs, title, warning) => {
    const texts = deleteAskTexts(chats as unknown as Conversation[], fs as unknown as Folder[]);
    expect({ title: texts.title, warning: texts.warning }).toEqual({ title, warning });
  });

  it('artifacts also in the workspace list are not counted; those of chats whose workspace stays can be promoted', () => {
    const folders: Folder[] = [{ id: 'w', name: 'W', sharedArtifacts: [art('a1', 'old')], deletedArtifacts: [{ id: 'a2', at: 1 }] }];
    const doomed = [chat('c', { folderId: 'w', artifacts: [art('a1'), art('a2', 'mine')] })];
    expect(deleteAskTexts(doomed, [], folders)).toEqual({ title: 'Delete “c”?', warning: 'This chat holds 1 artifact. They will be deleted too.', promotable: 1 });
    expect(deleteAskTexts(doomed, folders, folders).promotable).toBe(0);
    const [promoted] = promoteArtifacts(doomed, folders, new Set(), 9);
    expect(promoted.sharedArtifacts).toEqual([art('a1', 'old'), { ...art('a2', 'mine'), sourceId: 'a2', sourceChatId: 'c', copiedAt: 9, disabled: false }]);
    expect(promoted.deletedArtifacts).toEqual([]);
  });
});

describe('the install offer', () => {
  const desktop = { userAgent: 'Mozilla/5.0 (X11; Linux x86_64)', maxTouchPoints: 0, coarsePointer: false, width: 1400, hasTouchEvents: false, standalone: false };
  const ipad = { ...desktop, userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', maxTouchPoints: 5, hasTouchEvents: true, width: 1024 };
  const phone = { ...desktop, userAgent: 'Mozilla/5.0 (Linux; Android 14)', maxTouchPoints: 5, coarsePointer: true, width: 400 };
  it.each([
    ['a desktop with a mouse, even with an offer', desktop, false, true, false],
    ['an iPad without an offer', ipad, false, false, true],
    ['an Android phone with an offer', phone, false, true, true],
    ['an Android phone without one', phone, false, false, false],
    ['already installed', phone, true, true, false],
  ] as const)('%s', (_name, device, installed, offer, expected) => {
    expect(offersInstall(device, false, installed, offer)).toBe(expected);
    expect(offersInstall(device, true, installed, offer)).toBe(false);
  });
});
