// The character crafter's rules: characters and their references, one job at a
// time with one purpose, the prompt a job sends, what keeps a job from running,
// the packets that carry a job elsewhere and back, and the names of its files.

import { fitFileName } from '../../common/file-names';

export const REF_ROLES = ['base', 'outfit', 'hair', 'makeup', 'prop', 'anatomy', 'pose', 'scene'] as const;
export type RefRole = (typeof REF_ROLES)[number];

export const ROLE_MEANINGS: Record<RefRole, string> = {
  base: "the definitive reference for this person's identity — face, facial structure, scars and marks, hair colour and length, skin tone and body proportions must match it EXACTLY and are never to be reinterpreted",
  outfit: 'the clothing to put on the person, worn as shown',
  hair: 'the hairstyle to apply',
  makeup: 'the makeup to apply',
  prop: 'an object to include, as shown',
  anatomy: 'a body/proportion reference',
  pose: 'the pose and camera framing to use',
  scene: 'the setting to place the person into, unchanged',
};

export const JOB_MODES = ['base', 'variant', 'plate', 'placement', 'compile'] as const;
export type JobMode = (typeof JOB_MODES)[number];

export const MODE_LABELS: Record<JobMode, string> = {
  base: 'Base reference',
  variant: 'Variant (outfit / hair / prop)',
  plate: 'Scene plate (no people)',
  placement: 'Place one character',
  compile: 'Compile approved placements',
};

export type CrafterApi = 'chat' | 'images';

export interface CrafterModel {
  id: string;
  label: string;
  api: CrafterApi;
  price: number;
  secs: number;
  note: string;
}

export const CRAFTER_MODELS: readonly CrafterModel[] = [
  { id: 'google/gemini-3.1-flash-lite-image', label: 'Gemini 3.1 Flash Lite', api: 'chat', price: 0.034, secs: 4, note: 'The volume workhorse. Held a face across two consecutive edits with scar, hair, lighting and background intact. Cheap and fast enough to iterate.' },
  { id: 'qwen/qwen-image-3-pro', label: 'Qwen Image 3 Pro', api: 'images', price: 0.04, secs: 59, note: 'Best instruction-following measured — the only model that got short hair, scar side, correct hand and a genuinely plain background. Use it for BASE references. Its reference-driven editing is unproven.' },
  { id: 'openai/gpt-image-1-mini', label: 'GPT Image 1 Mini', api: 'images', price: 0.0086, secs: 15, note: 'Cheapest measured by a wide margin. Identity preservation untested.' },
  { id: 'google/gemini-3-pro-image', label: 'Gemini 3 Pro (Nano Banana Pro)', api: 'chat', price: 0.137, secs: 20, note: '4x the Flash Lite price for no measured gain on identity. Kept as a fallback when a cheap model keeps misreading.' },
  { id: 'openai/gpt-5.4-image-2', label: 'ChatGPT Image 2', api: 'chat', price: 0.227, secs: 130, note: 'Excellent, and 6.7x the price of Flash Lite at 25x the wait. At ~10 attempts per kept image this is $2.27 a picture — a flat-rate subscription beats it above nine images a month.' },
];

export const ATTEMPTS_PER_KEPT_IMAGE = 10;

export const modelOf = (id: string) => CRAFTER_MODELS.find((m) => m.id === id);
export const modelChoiceLabel = (m: CrafterModel) => `${m.label} · $${m.price.toFixed(3)}/img · ~${m.secs}s`;
export const modelNoteText = (m: CrafterModel) => `${m.note} ~$${(m.price * ATTEMPTS_PER_KEPT_IMAGE).toFixed(2)} per kept image at ten attempts each.`;

export interface CharacterRef {
  id: string;
  role: RefRole;
  label: string;
  dataUrl: string;
  approved: boolean;
  at: number;
  fromJobId?: string;
}

export interface Character {
  id: string;
  name: string;
  profile: string;
  refs: CharacterRef[];
  gen: number;
  at: number;
}

export type JobStatus = 'draft' | 'running' | 'done' | 'failed';

export interface ImageJob {
  id: string;
  mode: JobMode;
  characterId?: string;
  inputRefIds: string[];
  instruction: string;
  width: number;
  height: number;
  model: string;
  runner: 'api';
  status: JobStatus;
  gen: number;
  at: number;
  outputDataUrl?: string;
  costUsd?: number;
  secs?: number;
  error?: string;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';
export function characterId(random: () => number = Math.random): string {
  let id = '';
  for (let i = 0; i < 10; i++) id += BASE36[Math.floor(random() * 36)];
  return id;
}

export const newCharacter = (now: number, id = characterId()): Character => ({ id, name: 'New character', profile: '', refs: [], gen: 0, at: now });

export const hasApprovedBase = (c: Character) => c.refs.some((r) => r.role === 'base' && r.approved);

/** A reference from a picked file: the first of a character is its base; none is approved. */
export function newReference(c: Character, id: string, fileName: string, dataUrl: string, now: number): CharacterRef {
  return { id, role: c.refs.length ? 'outfit' : 'base', label: fileName.replace(/\.[^.]*$/, ''), dataUrl, approved: false, at: now };
}

/** A new job of a mode; variants and placements start from the approved base. */
export function newJob(mode: JobMode, c: Character | undefined, id: string, now: number): ImageJob {
  const base = c?.refs.find((r) => r.role === 'base' && r.approved);
  return {
    id, mode, characterId: c?.id,
    inputRefIds: base && (mode === 'variant' || mode === 'placement') ? [base.id] : [],
    instruction: '', width: 1024, height: 1024, model: CRAFTER_MODELS[0].id,
    runner: 'api', status: 'draft', gen: (c?.gen ?? 0) + 1, at: now,
  };
}

/** A typed dimension: anything not a positive number becomes 1024. */
export function dimension(text: string): number {
  const n = Math.floor(Number(text));
  return Number.isFinite(n) && n > 0 ? n : 1024;
}

export const jobRefs = (job: ImageJob, c: Character | undefined): CharacterRef[] =>
  job.inputRefIds.map((id) => c?.refs.find((r) => r.id === id)).filter((r): r is CharacterRef => !!r);

const refName = (r: CharacterRef) => r.label.trim() || r.role;

export interface JobRequest {
  prompt: string;
  images: string[];
  width: number;
  height: number;
  model: string;
}

export function buildJobPrompt(job: ImageJob, c: Character | undefined, refs: CharacterRef[]): JobRequest {
  const blocks: string[] = [];
  if (job.mode !== 'plate' && c) blocks.push([`CHARACTER — ${c.name}`, ...(c.profile.trim() ? [c.profile.trim()] : [])].join('\n'));
  if (refs.length) blocks.push(['REFERENCES, in the order attached:', ...refs.map((r, i) => `${i + 1}. [${r.role}] ${refName(r)} — ${ROLE_MEANINGS[r.role]}`)].join('\n'));
  blocks.push(`TASK (${MODE_LABELS[job.mode]}):\n${job.instruction.trim()}`);
  if (job.mode === 'variant' || job.mode === 'placement') {
    blocks.push('Change ONLY what the task names. Face, facial structure, scars and marks, hair colour and length, skin tone, and body proportions must be IDENTICAL to the base reference. Do not add tattoos, jewellery, teeth, makeup or any feature the references do not show.');
  }
  if (job.mode === 'plate') blocks.push('No people are present in this image. It is an empty setting only.');
  blocks.push(`Output ONE image, ${job.width}x${job.height}. No text or watermarks.`);
  return { prompt: blocks.join('\n\n'), images: refs.map((r) => r.dataUrl), width: job.width, height: job.height, model: job.model };
}

export interface JobCheck {
  ok: boolean;
  errors: string[];
  warnings: string[];
}

export function checkJob(job: ImageJob, _character: Character | undefined, refs: CharacterRef[]): JobCheck {
  const errors: string[] = [];
  const warnings: string[] = [];
  if (!job.instruction.trim()) errors.push('The task is empty — say what this image should be.');
  if (!job.model) errors.push('No model selected.');
  if (job.width < 64 || job.height < 64) errors.push('Dimensions are too small.');
  const missing = job.inputRefIds.length - refs.length;
  if (missing > 0) errors.push(`${missing} reference(s) named by this job no longer exist. Re-pick the inputs.`);
  const unapproved = refs.filter((r) => !r.approved);
  if (unapproved.length) errors.push(`Not approved: ${unapproved.map(refName).join(', ')}. Only approved references may be used as inputs.`);
  if ((job.mode === 'variant' || job.mode === 'placement') && !refs.some((r) => r.role === 'base')) {
    errors.push("This mode needs the character's approved base reference among its inputs.");
  }
  if (job.mode === 'base' && job.inputRefIds.length) warnings.push('A base-reference job establishes identity from nothing — its references will be ignored by design.');
  if (job.mode === 'placement' && !refs.some((r) => r.role === 'scene')) warnings.push('No scene plate among the inputs — the character will be placed into an invented setting.');
  if (job.mode === 'compile') warnings.push('Compiling redraws approved layers rather than compositing them, so identity can drift here even when every input was approved. Review the result against each placement.');
  if (job.inputRefIds.length > 4) warnings.push(`${job.inputRefIds.length} references in one packet — small packets hold identity better than large ones.`);
  return { ok: errors.length === 0, errors, warnings };
}

export function buildJobPacket(job: ImageJob, c: Character | undefined, refs: CharacterRef[]): string {
  const request = buildJobPrompt(job, c, refs);
  return JSON.stringify({
    lumaroImagePacket: 1,
    jobId: job.id,
    mode: job.mode,
    character: c?.name ?? '',
    prompt: request.prompt,
    references: refs.map((r) => ({ role: r.role, label: r.label, dataUrl: r.dataUrl })),
    width: job.width,
    height: job.height,
    suggestedModel: job.model,
    createdAt: job.at,
  }, null, 2);
}

export interface ResultPacket {
  jobId: string;
  dataUrl: string;
}

export type ParsedResult = { ok: true; result: ResultPacket } | { ok: false; error: string };

export function parseResultPacket(text: string): ParsedResult {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, error: 'That file is not JSON. Drop the image itself instead, or a result packet.' };
  }
  const r = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  if (!('lumaroImageResult' in r)) return { ok: false, error: 'Not a Lumaro image result packet — no `lumaroImageResult` field.' };
  const version = r.lumaroImageResult;
  if (typeof version !== 'number' || version > 1) return { ok: false, error: `That packet is version ${String(version)}; this build understands 1. Update the app.` };
  if (typeof r.jobId !== 'string' || !r.jobId) return { ok: false, error: 'The result packet names no job.' };
  if (typeof r.dataUrl !== 'string' || !r.dataUrl.startsWith('data:image/')) return { ok: false, error: 'The result packet carries no image.' };
  return { ok: true, result: { jobId: r.jobId, dataUrl: r.dataUrl } };
}

export const wrongJobText = (packetJob: string, openJob: string) => `That result is for job ${packetJob}, but ${openJob} is open. Open the matching job first.`;

/** Lower case, runs of anything but a–z and 0–9 as "-", no outer "-"; "untitled" when nothing is left. */
export function nameSlug(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '') || 'untitled';
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** The stem of every crafter file: generation, local date and time, character, mode, kind. */
export function crafterFileName(gen: number, at: number, characterName: string | undefined, mode: JobMode): string {
  const d = new Date(at);
  const date = `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}`;
  const time = `${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}`;
  const who = characterName === undefined ? 'scene' : nameSlug(characterName);
  return [`g${pad(gen, 3)}`, date, time, who, mode, 'original'].join('_');
}

export const packetFileName = (job: ImageJob, c: Character | undefined) => fitFileName(crafterFileName(job.gen, job.at, c?.name, job.mode), '_packet.json');
export const resultFileName = (job: ImageJob, c: Character | undefined, now: number) => fitFileName(crafterFileName(job.gen, now, c?.name, job.mode), '.png');
export const referenceFileName = (c: Character, r: CharacterRef, now: number) => fitFileName(crafterFileName(c.gen, now, c.name, 'base'), `_${r.role}.png`);

/** Approving a result: a new approved reference, the character's generation raised to the job's. */
export function approveResult(c: Character, job: ImageJob, role: RefRole, label: string, id: string, now: number): Character {
  if (!job.outputDataUrl) return c;
  const ref: CharacterRef = { id, role, label: label.trim() || MODE_LABELS[job.mode], dataUrl: job.outputDataUrl, approved: true, at: now, fromJobId: job.id };
  return { ...c, refs: [...c.refs, ref], gen: Math.max(c.gen, job.gen) };
}

export function characterRow(c: Character): string {
  const approved = c.refs.filter((r) => r.approved).length;
  return `gen ${c.gen} · ${approved} approved${hasApprovedBase(c) ? '' : ' · no base yet'}`;
}
