// The image and model helpers of this document, bound to its model call.

import { streamChatCompletion } from '../model-calls';
import { createVision } from './describe';

export const { distillImages, critiqueImage } = createVision(streamChatCompletion);
export { getLiveModels, invalidateLiveModels, pickVisionModel, visionCapableModels } from '../../providers/live-models';
export { modelLabel } from '../../models/catalogue';
export { DESCRIBE_BATCH, type DescribeKind } from './describe';
