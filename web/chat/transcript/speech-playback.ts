// Reading one reply aloud at a time: choosing the reply that is speaking stops
// it, choosing another stops the first; audio that arrives after the choice
// moved on is released unplayed. One per document, as only one can be heard.

import type { Message } from '../../storage/records';
import type { Settings } from '../../storage/settings';
import { speakText } from '../../providers/speech';

export const PLAYBACK_FAILED_TEXT = 'Voice playback failed.';

type Sound = Pick<HTMLAudioElement, 'play' | 'pause' | 'onended' | 'onerror'>;

export interface PlaybackDeps {
  speak(settings: Settings, text: string): Promise<string>;
  sound(url: string): Sound;
  release(url: string): void;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e ?? ''));

export function createSpeechPlayback(deps: PlaybackDeps) {
  let speaking: string | undefined;
  let playing: { sound: Sound; url: string } | undefined;
  // Bumped by every choice, so a late answer can tell it is no longer wanted.
  let turn = 0;
  const listeners = new Set<() => void>();
  const mark = (id: string | undefined) => {
    speaking = id;
    listeners.forEach((l) => l());
  };

  function stop(): void {
    turn++;
    if (playing) {
      playing.sound.pause();
      deps.release(playing.url);
      playing = undefined;
    }
    mark(undefined);
  }

  async function speak(message: Message, settings: Settings, report: (text: string) => void): Promise<void> {
    if (speaking === message.id) return stop();
    stop();
    const text = (message.sayText || message.content).trim();
    if (!text) return;
    const mine = turn;
    mark(message.id);
    /** Reports the first failure of this choice once; a later one of the same choice, or of one the user moved on from, is dropped. */
    const fail = (text: string) => {
      if (mine !== turn) return;
      stop();
      report(text || PLAYBACK_FAILED_TEXT);
    };
    try {
      const url = await deps.speak(settings, text);
      if (mine !== turn) return deps.release(url);
      const sound = deps.sound(url);
      playing = { sound, url };
      sound.onended = () => mine === turn && stop();
      // Audio the element cannot decode fails here, before play() rejects; its codes are no text for the user.
      sound.onerror = () => fail('');
      await sound.play();
    } catch (e) {
      fail(errorText(e));
    }
  }

  return {
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    current: () => speaking,
    speak,
    stop,
  };
}

export type SpeechPlayback = ReturnType<typeof createSpeechPlayback>;

export const speechPlayback = createSpeechPlayback({
  speak: (settings, text) => speakText(settings, text),
  sound: (url) => new Audio(url),
  release: (url) => URL.revokeObjectURL(url),
});
