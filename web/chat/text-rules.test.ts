import { describe, expect, it } from 'vitest';
import { collapseRepeats, insertAtCaret } from '../providers/dictation-text';
import { chordFromKeyEvent, formatHotkey, hotkeyWarning, matchesHotkey, normalizeKey, parseHotkey } from './hotkeys';
import { splitSubtext, splitThinking, stripSubtext } from '../common/text-tags';
import { extractSay } from './voice-notes';

const key = (k: string, mods: Partial<Record<'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey', boolean>> = {}) => ({ key: k, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });

describe('dictation text', () => {
  it.each([
    ['thank you thank you thank you thank you for watching', 'thank you for watching'],
    ['no no no no', 'no no no no'],
    ['so so so so so so', 'so so'],
    ['  Hello, hello, HELLO there my friend  ', 'Hello, hello, there my friend'],
    ['the cat sat on the mat today', 'the cat sat on the mat today'],
    ['a b c a b c a b c and then d', 'a b c and then d'],
  ])('collapseRepeats(%j) = %j', (input, expected) => {
    expect(collapseRepeats(input)).toBe(expected);
  });

  it.each([
    [['Hello', 5, 5, 'world'], { value: 'Hello world', caret: 11 }],
    [['Hello ', 6, 6, 'world'], { value: 'Hello world', caret: 11 }],
    [['', 0, 0, ' world '], { value: 'world', caret: 5 }],
    [['Hello there', 6, 11, 'you'], { value: 'Hello you', caret: 9 }],
    [['abc', 99, 99, 'd'], { value: 'abc d', caret: 5 }],
    [['abc', 1, 2, '   '], { value: 'abc', caret: 2 }],
  ] as const)('insertAtCaret %j', (args, expected) => {
    expect(insertAtCaret(...(args as [string, number, number, string]))).toEqual(expected);
  });
});

describe('hotkeys', () => {
  it('parses any case and spelling into the display form, which matches the key press', () => {
    const chord = parseHotkey('ctrl+shift+d');
    expect(formatHotkey(chord)).toBe('Ctrl+Shift+D');
    expect(matchesHotkey(key('D', { ctrlKey: true, shiftKey: true }), chord)).toBe(true);
    expect(matchesHotkey(key('d', { ctrlKey: true }), chord)).toBe(false);
    expect(formatHotkey(parseHotkey('command + option + space'))).toBe('Alt+Meta+Space');
    expect(formatHotkey(parseHotkey(''))).toBe('');
    expect(formatHotkey(parseHotkey('CommandOrControl+Alt+Shift+F9'))).toBe('Ctrl+Shift+Alt+F9');
    expect(matchesHotkey(key(''), parseHotkey(''))).toBe(false);
  });

  it.each([
    [' ', 'Space'], ['space', 'Space'], ['a', 'A'], ['f4', 'F4'], ['escape', 'Escape'], ['', ''],
  ])('normalizeKey(%j) = %j', (k, expected) => expect(normalizeKey(k)).toBe(expected));

  it('captures chords, refusing bare letters but not function keys', () => {
    expect(chordFromKeyEvent(key('Shift', { shiftKey: true }))).toBeUndefined();
    expect(hotkeyWarning(chordFromKeyEvent(key('d'))!)).toBe('Add Ctrl, Alt or Cmd — a shortcut without one fires while you type.');
    expect(hotkeyWarning(chordFromKeyEvent(key('F4'))!)).toBeUndefined();
    expect(hotkeyWarning(chordFromKeyEvent(key('PageDown'))!)).toBeUndefined();
    expect(hotkeyWarning(chordFromKeyEvent(key('d', { altKey: true }))!)).toBeUndefined();
    expect(hotkeyWarning(parseHotkey('Ctrl'))).toBe('Press the keys you want to use.');
    expect(formatHotkey(chordFromKeyEvent(key(' ', { ctrlKey: true }))!)).toBe('Ctrl+Space');
  });
});

describe('reply tags', () => {
  it.each([
    ['<think>plan</think>Answer', { content: 'Answer', reasoning: 'plan' }],
    ['A<think>one</think>B<think>two</think>C', { content: 'ABC', reasoning: 'one\ntwo' }],
    ['Start<think>never closed', { content: 'Start', reasoning: 'never closed' }],
    ['<THINK>upper</THINK>', { content: '<THINK>upper</THINK>', reasoning: '' }],
  ])('splitThinking %j', (text, expected) => expect(splitThinking(text)).toEqual(expected));

  it.each([
    ['Hi <subtext tone="dry">aside</subtext> there', { content: 'Hi  there', subtext: 'tone="dry"\naside' }],
    ['A<SUBTEXT>open to the end', { content: 'A', subtext: 'open to the end' }],
    ['A<subtext>x</subtext>B<subtext', { content: 'AB', subtext: 'x' }],
  ])('splitSubtext %j', (text, expected) => expect(splitSubtext(text)).toEqual(expected));

  it('stripSubtext keeps inner text and drops stray tags', () => {
    expect(stripSubtext(' a <subtext x="1"> inner </subtext> b </subtext> <subtext> ')).toBe('a inner b');
  });

  it.each([
    ['<say> Short gist. </say>\nFull reply.', { cleaned: 'Full reply.', say: 'Short gist.' }],
    ['<SAY>one</Say> middle <say>two</say> end', { cleaned: 'middle  end', say: 'one two' }],
    ['Body <say>cut off', { cleaned: 'Body', say: 'cut off' }],
    ['No block.', { cleaned: 'No block.', say: '' }],
  ])('extractSay %j', (text, expected) => expect(extractSay(text)).toEqual(expected));
});
