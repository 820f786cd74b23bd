import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { ReaderOverlay } from './ReaderOverlay';
import { readerFileName, SEARCH_DELAY_MS } from '../ui/reader-rules';
import { readingMinutes } from '../common/text-measure';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const words = (n: number) => Array.from({ length: n }, () => 'word').join(' ');

describe('reader rules', () => {
  it.each([
    ["Dr. Smith's notes", 'md', 'Dr.md'],
    ['Story: /Part 1', 'md', 'Story_ _Part 1.md'],
    ['a<b>c|d', 'html', 'a_b_c_d.html'],
    ['', 'md', 'Document.md'],
    [undefined, 'html', 'Document.html'],
    ['report.', 'md', 'report..md'],
    ['v1.2 notes.final', 'md', 'v1.2 notes.md'],
  ] as const)('%j as .%s is %s', (title, ext, name) => expect(readerFileName(title, ext)).toBe(name));

  it.each([
    [0, 1],
    [150, 1],
    [500, 3],
    [1000, 5],
  ])('%i words read in %i min', (n, minutes) => expect(readingMinutes(words(n))).toBe(minutes));
});

const DOC = '# Alpha\n\nThe cat sat on the [cat mat](https://example.com).\n\n| a | b |\n|---|---|\n| cat | dog |\n\n## Beta\n\nNo felines here.';

function search(text: string) {
  fireEvent.change(screen.getByPlaceholderText('Search… (Ctrl+F)'), { target: { value: text } });
  act(() => vi.advanceTimersByTime(SEARCH_DELAY_MS));
}

describe('ReaderOverlay', () => {
  it('counts matches from two characters, also in links and tables, and steps through them', () => {
    vi.useFakeTimers();
    render(<ReaderOverlay markdown={DOC} title="Doc" onClose={() => undefined} />);
    search('c');
    expect(document.querySelector('.reader-count')).toBeNull();
    expect(document.querySelectorAll('mark.md-hit')).toHaveLength(0);
    search('CAT');
    expect(screen.getByText('1/3')).toBeTruthy();
    expect(document.querySelector('a mark.md-hit')).not.toBeNull();
    expect(document.querySelector('td mark.md-hit')).not.toBeNull();
    fireEvent.keyDown(screen.getByPlaceholderText('Search… (Ctrl+F)'), { key: 'Enter', shiftKey: true });
    expect(screen.getByText('3/3')).toBeTruthy();
    search('zebra');
    expect(screen.getByText('0')).toBeTruthy();
  });

  it('clears the search on the first Escape and closes on the second', () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    render(<ReaderOverlay markdown={DOC} onClose={onClose} />);
    search('cat');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect((screen.getByPlaceholderText('Search… (Ctrl+F)') as HTMLInputElement).value).toBe('');
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('survives the shown document changing under a highlighted search', () => {
    vi.useFakeTimers();
    let revise: (text: string) => void = () => undefined;
    function Host() {
      const [text, setText] = useState(DOC);
      revise = setText;
      return <ReaderOverlay markdown={text} onClose={() => undefined} />;
    }
    render(<Host />);
    search('cat');
    act(() => revise('# Alpha\n\nA new cat, and another cat.'));
    expect(screen.getByText('1/2')).toBeTruthy();
    expect(document.querySelector('.reader-article')!.textContent!.replace(/\s+/g, ' ')).toBe('Alpha A new cat, and another cat.');
  });

  it('disables › at the last document and restarts theme and size on the next one', () => {
    vi.useFakeTimers();
    function Shelf() {
      const [at, setAt] = useState(0);
      return (
        <ReaderOverlay
          key={at}
          markdown={`doc ${at}`}
          position={`${at + 1} / 2`}
          onClose={() => undefined}
          onPrevious={at > 0 ? () => setAt(at - 1) : undefined}
          onNext={at < 1 ? () => setAt(at + 1) : undefined}
        />
      );
    }
    render(<Shelf />);
    fireEvent.click(screen.getByTitle('Theme: 📜 Sepia — click to cycle'));
    fireEvent.click(screen.getByTitle('Larger text'));
    fireEvent.click(screen.getByTitle('Next document'));
    expect(screen.getByText('2 / 2')).toBeTruthy();
    expect((screen.getByTitle('Next document') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTitle('Theme: 📜 Sepia — click to cycle')).toBeTruthy();
    expect((document.querySelector('.reader-article') as HTMLElement).style.fontSize).toBe('1.02rem');
  });
});
