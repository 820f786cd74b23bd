// The Screen Tool of one main window, bound to its composer and the shell.

import type { FrameStore } from '../../store/frame-store';
import { invokeNative } from '../../platform/bridge';
import { shotContextNote } from '../../storage/shot-retention';
import { composerStateOf } from '../composer/composer-state';
import type { PromptParts } from '../generation/request-messages';
import { SCREEN_GUIDANCE_PROMPT } from '../tickets/guidance';
import { modelLabel } from '../../models/catalogue';
import { pickVisionModel } from '../../providers/live-models';
import { downscaleImage } from './downscale';
import { describeImagesForHistory } from './history-images';
import { distillImages } from '../vision';
import { createScreenTool, type ScreenInfo, type ScreenTool } from './screen-tool';

const tools = new WeakMap<FrameStore, ScreenTool>();

export function screenToolOf(store: FrameStore): ScreenTool {
  let tool = tools.get(store);
  if (!tool) {
    tool = createScreenTool({
      listScreens: () => invokeNative<ScreenInfo[]>('list_screens'),
      captureScreen: (index) => invokeNative<string>('capture_screen', { index }),
      downscale: downscaleImage,
      attach: (image) => composerStateOf(store).addImages([image]),
    });
    tools.set(store, tool);
  }
  return tool;
}

/** What screenshots and tickets add to a request. */
export const screenPromptParts: Pick<PromptParts, 'screenGuidance' | 'imageContext'> = {
  screenGuidance: SCREEN_GUIDANCE_PROMPT,
  imageContext: shotContextNote,
};

/** Describes a stored message's images for the history, with the window's store. */
export const describeWindowImages = (store: FrameStore, chatId: string, messageId: string, images: readonly string[], shot: boolean) =>
  describeImagesForHistory(
    {
      settings: () => store.state.settings,
      chat: (id) => store.state.conversations.find((c) => c.id === id),
      commitConversation: store.commitConversation,
      logEvent: store.logEvent,
      pickVisionModel,
      modelLabel,
      distill: (settings, model, images, kind) => distillImages(settings, model, [...images], undefined, undefined, kind),
    },
    chatId,
    messageId,
    images,
    shot,
  );
