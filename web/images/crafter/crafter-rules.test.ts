// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  approveResult, buildJobPacket, buildJobPrompt, checkJob, crafterFileName, dimension, jobRefs, nameSlug, newCharacter, newJob, newReference, packetFileName, parseResultPacket, referenceFileName,
  type Character, type CharacterRef, type ImageJob, type JobMode,
} from './crafter-rules';

const ref = (id: string, role: CharacterRef['role'], approved = true, label = ''): CharacterRef => ({ id, role, label, dataUrl: `data:image/png;base64,${id}`, approved, at: 1 });
const ann: Character = { ...newCharacter(1, 'ann'), name: 'Ann Marie!', profile: '  Scar over the left eye.  ', gen: 3, refs: [ref('b', 'base', true, 'Face'), ref('o', 'outfit', true, 'Coat'), ref('s', 'scene', true), ref('x', 'prop', false, 'Sword')] };
const job = (mode: JobMode, extra: Partial<ImageJob> = {}): ImageJob => ({ ...newJob(mode, ann, 'j1', 1), instruction: 'change her coat', ...extra });
const check = (j: ImageJob) => checkJob(j, ann, jobRefs(j, ann));

describe('buildJobPrompt', () => {
  it('a variant: character, references in order with their meanings, task, identity rules and the output line', () => {
    const j = job('variant', { inputRefIds: ['b', 'gone', 'o'], width: 768, height: 1024 });
    const r = buildJobPrompt(j, ann, jobRefs(j, ann));
    expect(r.prompt.split('\n\n')).toEqual([
      'CHARACTER — Ann Marie!\nScar over the left eye.',
      "REFERENCES, in the order attached:\n1. [base] Face — the definitive reference for this person's identity — face, facial structure, scars and marks, hair colour and length, skin tone and body proportions must match it EXACTLY and are never to be reinterpreted\n2. [outfit] Coat — the clothing to put on the person, worn as shown",
      'TASK (Variant (outfit / hair / prop)):\nchange her coat',
      'Change ONLY what the task names. Face, facial structure, scars and marks, hair colour and length, skin tone, and body proportions must be IDENTICAL to the base reference. Do not add tattoos, jewellery, teeth, makeup or any feature the references do not show.',
      'Output ONE image, 768x1024. No text or watermarks.',
    ]);
    expect(r.images).toEqual(['data:image/png;base64,b', 'data:image/png;base64,o']);
    expect([r.width, r.height, r.model]).toEqual([768, 1024, 'google/gemini-3.1-flash-lite-image']);
  });

  it('a scene plate has no CHARACTER block but its no-people line; its files still carry the character', () => {
    const j = job('plate', { inputRefIds: ['s'] });
    const blocks = buildJobPrompt(j, ann, jobRefs(j, ann)).prompt.split('\n\n');
    expect(blocks[0]).toBe('REFERENCES, in the order attached:\n1. [scene] scene — the setting to place the person into, unchanged');
    expect(blocks).toContain('No people are present in this image. It is an empty setting only.');
    expect(packetFileName(j, ann)).toMatch(/^g004_\d{8}_\d{6}_ann-marie_plate_original_packet\.json$/);
  });
});

describe('checkJob', () => {
  it.each([
    ['a variant with its base runs', job('variant', { inputRefIds: ['b', 'o'] }), [], []],
    ['a variant without a base is refused', job('variant', { inputRefIds: ['o'] }), ["This mode needs the character's approved base reference among its inputs."], []],
    ['a placement without a scene only warns', job('placement'), [], ['No scene plate among the inputs — the character will be placed into an invented setting.']],
    ['a placement without a base is refused', job('placement', { inputRefIds: ['s'] }), ["This mode needs the character's approved base reference among its inputs."], []],
    ['a deleted input', job('variant', { inputRefIds: ['b', 'gone'] }), ['1 reference(s) named by this job no longer exist. Re-pick the inputs.'], []],
    ['an unapproved input is named', job('base', { inputRefIds: ['x'] }), ['Not approved: Sword. Only approved references may be used as inputs.'], ['A base-reference job establishes identity from nothing — its references will be ignored by design.']],
    ['blank task, no model, too small', job('base', { instruction: ' ', model: '', width: 63 }), ['The task is empty — say what this image should be.', 'No model selected.', 'Dimensions are too small.'], []],
    ['compile with five inputs', job('compile', { inputRefIds: ['b', 'o', 's', 'b', 'o'] }), [], [
      'Compiling redraws approved layers rather than compositing them, so identity can drift here even when every input was approved. Review the result against each placement.',
      '5 references in one packet — small packets hold identity better than large ones.',
    ]],
  ])('%s', (_, j, errors, warnings) => {
    expect(check(j)).toEqual({ ok: errors.length === 0, errors, warnings });
  });
});

describe('characters, jobs and results', () => {
  it('the first reference is the base, later ones outfits, none approved; jobs start from the approved base', () => {
    const empty = newCharacter(5, 'c');
    expect(newReference(empty, 'r1', 'face.front.png', 'data:x', 9)).toEqual({ id: 'r1', role: 'base', label: 'face.front', dataUrl: 'data:x', approved: false, at: 9 });
    expect(newReference(ann, 'r2', 'coat.jpg', 'data:x', 9).role).toBe('outfit');
    expect(newJob('variant', ann, 'j', 1).inputRefIds).toEqual(['b']);
    expect(newJob('plate', ann, 'j', 1).inputRefIds).toEqual([]);
    expect(newJob('base', ann, 'j', 1)).toMatchObject({ gen: 4, width: 1024, height: 1024, status: 'draft', runner: 'api' });
    expect(['0', 'abc', '', '-5', '640'].map(dimension)).toEqual([1024, 1024, 1024, 1024, 640]);
  });

  it('approving a gen-5 result on a gen-3 character sets gen 5; the label falls back to the mode', () => {
    const done = { ...job('variant', { gen: 5 }), status: 'done' as const, outputDataUrl: 'data:image/png;base64,new' };
    const next = approveResult(ann, done, 'outfit', ' ', 'r9', 7);
    expect(next.gen).toBe(5);
    expect(next.refs.at(-1)).toEqual({ id: 'r9', role: 'outfit', label: 'Variant (outfit / hair / prop)', dataUrl: done.outputDataUrl, approved: true, at: 7, fromJobId: 'j1' });
    expect(newJob('base', next, 'j2', 1).gen).toBe(6);
  });
});

describe('packets', () => {
  it('the job packet carries the prompt and every reference inline', () => {
    const j = job('variant', { inputRefIds: ['b'] });
    const text = buildJobPacket(j, ann, jobRefs(j, ann));
    expect(text.split('\n')[1]).toBe('  "lumaroImagePacket": 1,');
    expect(JSON.parse(text)).toEqual({
      lumaroImagePacket: 1, jobId: 'j1', mode: 'variant', character: 'Ann Marie!', prompt: buildJobPrompt(j, ann, jobRefs(j, ann)).prompt,
      references: [{ role: 'base', label: 'Face', dataUrl: 'data:image/png;base64,b' }], width: 1024, height: 1024, suggestedModel: j.model, createdAt: 1,
    });
  });

  it.each([
    ['{', 'That file is not JSON. Drop the image itself instead, or a result packet.'],
    ['{"jobId":"j1"}', 'Not a Lumaro image result packet — no `lumaroImageResult` field.'],
    ['{"lumaroImageResult":2,"jobId":"j1","dataUrl":"data:image/png;base64,A"}', 'That packet is version 2; this build understands 1. Update the app.'],
    ['{"lumaroImageResult":1,"jobId":"","dataUrl":"data:image/png;base64,A"}', 'The result packet names no job.'],
    ['{"lumaroImageResult":1,"jobId":"j1","dataUrl":"https://x/y.png"}', 'The result packet carries no image.'],
  ])('a bad result packet %s', (text, error) => {
    expect(parseResultPacket(text)).toEqual({ ok: false, error });
  });

  it('a good result packet', () => {
    expect(parseResultPacket('{"lumaroImageResult":1,"jobId":"j1","dataUrl":"data:image/png;base64,A"}')).toEqual({ ok: true, result: { jobId: 'j1', dataUrl: 'data:image/png;base64,A' } });
  });
});

describe('file names', () => {
  const at = new Date(2026, 0, 9, 7, 5, 3).getTime();
  it.each([
    ['Ann Marie!', 'ann-marie'], ['', 'untitled'], ['--Über 2--', 'ber-2'], ['  ', 'untitled'],
  ])('%j slugs to %s', (name, slug) => {
    expect(nameSlug(name)).toBe(slug);
    expect(crafterFileName(7, at, name, 'variant')).toBe(`g007_20260109_070503_${slug}_variant_original`);
  });
  it('no character is a scene; a reference download uses base and the character generation', () => {
    expect(crafterFileName(1, at, undefined, 'plate')).toBe('g001_20260109_070503_scene_plate_original');
    expect(referenceFileName(ann, ann.refs[1], at)).toBe('g003_20260109_070503_ann-marie_base_original_outfit.png');
  });
});
