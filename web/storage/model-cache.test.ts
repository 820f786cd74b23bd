import { describe, expect, it } from 'vitest';
import { recordModelCall } from './model-cache';

describe('recordModelCall', () => {
  const six = Object.fromEntries(['m1', 'm2', 'm3', 'm4', 'm5', 'm6'].map((m, i) => [m, { at: 10 + i }]));
  it('a seventh model pushes out the oldest entry', () => {
    expect(Object.keys(recordModelCall({ ...six, m3: { at: 1 } }, 'm7', 99, 'd1')).sort()).toEqual(['m1', 'm2', 'm4', 'm5', 'm6', 'm7']);
  });
  it('a model already held only refreshes its entry, even when it was the oldest', () => {
    const out = recordModelCall(six, 'm1', 99);
    expect(Object.keys(out).length).toBe(6);
    expect(out.m1).toEqual({ at: 99 });
  });
});
