import { describe, expect, it } from 'vitest';
import { routeDocument, type EntryView } from './route';

const cases: Array<[string, boolean, EntryView]> = [
  ['/#type=signup', false, 'email-verified'],
  ['/demo#type=signup', false, 'email-verified'],
  ['/#type=signup', true, 'app'],
  ['/demo', false, 'demo'],
  ['/demo/', false, 'demo'],
  ['/Demo', false, 'app'],
  ['/demo/x', false, 'app'],
  ['/anvil', true, 'anvil'],
  ['/anvil/', true, 'anvil'],
  ['/anvil.html', true, 'anvil'],
  ['/sidekick.html', true, 'sidekick'],
  ['/sidekick?name=a', true, 'sidekick'],
  ['/sidekick/?shot=', true, 'shot-preview'],
  ['/sidekick.html?shot=%2Ftmp%2Fa.jpg&name=a', true, 'shot-preview'],
  ['/', true, 'app'],
  ['/no/such', false, 'app'],
];

describe('routeDocument', () => {
  it.each(cases)('%s (native %s) mounts %s', (address, native, view) => {
    const url = new URL(address, 'lq://app');
    expect(routeDocument({ pathname: url.pathname, search: url.search, hash: url.hash }, native)).toBe(view);
  });
});
