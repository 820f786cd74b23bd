import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Md, setRawTextMode } from './markdown';
import { IconStar } from './icons';

afterEach(() => setRawTextMode(false));

describe('Md', () => {
  it('renders GFM tables inside a scrolling wrapper, task lists, strikethrough and heading ids', () => {
    const { container } = render(
      <Md text={'# Big Title\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n~~gone~~'} />,
    );
    expect(container.querySelector('.md .md-table-wrap > table')).not.toBeNull();
    expect(container.querySelectorAll('input[type=checkbox]')).toHaveLength(2);
    expect(container.querySelector('del')?.textContent).toBe('gone');
    expect(container.querySelector('h1')?.id).toBe('big-title');
  });

  it('never renders raw HTML and drops unsafe link schemes', () => {
    const { container } = render(
      <Md text={'<img src=x onerror="alert(1)"><script>alert(2)</script>\n\n[bad](javascript:alert(3)) [ok](https://example.org) [mail](mailto:a@b.c) [data](data:text/html,x)'} />,
    );
    expect(container.querySelector('img, script')).toBeNull();
    const hrefs = Array.from(container.querySelectorAll('a')).map((a) => a.getAttribute('href'));
    expect(hrefs).toEqual(['', 'https://example.org', 'mailto:a@b.c', '']);
  });

  it('shows the literal source while raw mode is on, at once for views already shown', () => {
    const { container } = render(<Md text={'**bold**'} />);
    expect(container.querySelector('strong')).not.toBeNull();
    act(() => setRawTextMode(true));
    expect(container.querySelector('pre.raw-text')?.textContent).toBe('**bold**');
    act(() => setRawTextMode(false));
    expect(container.querySelector('strong')).not.toBeNull();
  });
});

describe('IconStar', () => {
  it('is outlined unless filled', () => {
    const outline = render(<IconStar />).container.querySelector('svg')!;
    const filled = render(<IconStar filled />).container.querySelector('svg')!;
    expect([outline.getAttribute('fill'), outline.getAttribute('stroke')]).toEqual(['none', 'currentColor']);
    expect([filled.getAttribute('fill'), filled.getAttribute('stroke')]).toEqual(['currentColor', 'none']);
  });

  it('a remote image is a placeholder until clicked, then loads without a referrer; an image of this site shows at once', () => {
    const { container } = render(<Md text={'![map](https://img.example/x.png?d=secret) ![dot](/local.png)'} />);
    expect([...container.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual(['/local.png']);
    const placeholder = container.querySelector<HTMLButtonElement>('.md-image-placeholder')!;
    expect(placeholder.textContent).toBe('🖼 map — click to load the image from img.example');
    fireEvent.click(placeholder);
    const loaded = container.querySelector('img[alt="map"]')!;
    expect(loaded.getAttribute('src')).toBe('https://img.example/x.png?d=secret');
    expect(loaded.getAttribute('referrerpolicy')).toBe('no-referrer');
  });
});
