// Web sources a provider reported: URL citations in OpenRouter annotations and
// Venice's search citations, each address listed once (the first kept).

import { asObject, asText } from './json-read';

export interface Citation {
  url: string;
  title?: string;
  date?: string;
  content?: string;
}

export function addCitation(list: Citation[], c: Citation): void {
  if (!list.some((x) => x.url === c.url)) list.push(c);
}

/** Copies the named text fields that are present. */
function texts(source: Record<string, unknown>, names: readonly (keyof Citation)[]): Partial<Citation> {
  const out: Partial<Citation> = {};
  for (const name of names) {
    const value = asText(source[name]);
    if (value !== undefined) out[name] = value;
  }
  return out;
}

/** Adds each annotation's `url_citation` (or `urlCitation`) that has a URL, with the given fields. */
export function addAnnotationCitations(list: Citation[], annotations: unknown, fields: readonly ('title' | 'content')[]): void {
  if (!Array.isArray(annotations)) return;
  for (const entry of annotations) {
    const e = asObject(entry);
    const cite = asObject(e?.url_citation) ?? asObject(e?.urlCitation);
    const url = asText(cite?.url);
    if (cite && url) addCitation(list, { url, ...texts(cite, fields) });
  }
}

/** Adds Venice's citation entries: an address text, or an object with `url`, `title` and `date`. */
export function addVeniceCitations(list: Citation[], entries: readonly unknown[]): void {
  for (const entry of entries) {
    if (typeof entry === 'string') {
      if (entry) addCitation(list, { url: entry });
      continue;
    }
    const o = asObject(entry);
    const url = asText(o?.url);
    if (o && url) addCitation(list, { url, ...texts(o, ['title', 'date']) });
  }
}
