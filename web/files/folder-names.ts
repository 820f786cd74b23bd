// Names of chat folders: readable, safe on every file system, one per chat.

import { RESERVED_WINDOWS_NAME } from './paths';

const SLUG_CHARS = 48;

export function folderSlug(title: string): string {
  const slug = title
    .toLowerCase()
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, SLUG_CHARS)
    .replace(/-+$/, '');
  if (!slug) return 'workspace';
  return RESERVED_WINDOWS_NAME.test(slug) ? `${slug}-ws` : slug;
}

/** The slug, else slug-2 … slug-499, else the slug with the time; taken names compare case-insensitively. */
export function uniqueFolderName(title: string, taken: Iterable<string>, now = Date.now()): string {
  const used = new Set([...taken].map((n) => n.toLowerCase()));
  const slug = folderSlug(title);
  if (!used.has(slug)) return slug;
  for (let i = 2; i <= 499; i++) if (!used.has(`${slug}-${i}`)) return `${slug}-${i}`;
  return `${slug}-${now}`;
}
