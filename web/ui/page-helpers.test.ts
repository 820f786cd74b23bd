import { describe, expect, it } from 'vitest';
import { chatHtmlPage, deviceId, queryHeadings } from './page-helpers';

describe('page helpers', () => {
  it('escapes the page title of an exported chat and keeps the body as given', () => {
    const page = chatHtmlPage('<p>hi</p>', 'A & <B>');
    expect(page).toContain('<title>A &amp; &lt;B&gt;</title>');
    expect(page).toContain('<main><p>hi</p></main>');
    expect(page.startsWith('<!doctype html>\n<html lang="en">')).toBe(true);
  });

  it('lists headings with ids up to the depth, dropping empty ones', () => {
    const div = document.createElement('div');
    div.innerHTML = '<h1 id="a"> A </h1><h2 id="b">B</h2><h3>no id</h3><h4 id="d">D</h4><h2 id="e"> </h2>';
    expect(queryHeadings(div)).toEqual([
      { level: 1, slug: 'a', text: 'A' },
      { level: 2, slug: 'b', text: 'B' },
    ]);
  });

  it('keeps one device identifier in the browser store', () => {
    const id = deviceId();
    expect(localStorage.getItem('pellin3.deviceId')).toBe(id);
    expect(deviceId()).toBe(id);
  });
});
