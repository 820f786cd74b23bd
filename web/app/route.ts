// Which top-level view a document mounts, decided once from its address.

export type EntryView = 'email-verified' | 'demo' | 'anvil' | 'shot-preview' | 'sidekick' | 'app';

export const isDemoPath = (path: string) => path === '/demo' || path === '/demo/';
export const isAnvilPath = (path: string) => path === '/anvil' || path === '/anvil/' || path === '/anvil.html';
export const isSidekickPath = (path: string) =>
  path === '/sidekick' || path === '/sidekick/' || path === '/sidekick.html';
export const hasShotQuery = (search: string) => new URLSearchParams(search).has('shot');

export interface DocumentAddress {
  pathname: string;
  search: string;
  hash: string;
}

export function routeDocument(address: DocumentAddress, nativeShell: boolean): EntryView {
  const fragment = new URLSearchParams(address.hash.replace(/^#/, ''));
  if (!nativeShell && fragment.get('type') === 'signup') return 'email-verified';
  if (isDemoPath(address.pathname)) return 'demo';
  if (isAnvilPath(address.pathname)) return 'anvil';
  if (isSidekickPath(address.pathname)) return hasShotQuery(address.search) ? 'shot-preview' : 'sidekick';
  return 'app';
}
