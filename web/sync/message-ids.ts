// Legacy message ids live with the records: start-up repair and merges must give the same ids.
export { legacyMessageId, withMessageIds } from '../storage/message-ids';
