// Records synchronisation handles that no other module defines yet.

/** The fields of a knowledge document that synchronisation reads. */
export interface SyncKnowledgeDoc {
  id: string;
  number?: number;
  createdAt: number;
  updatedAt?: number;
  fieldTimes?: Record<string, number>;
}

/** A row of a versioned table's index: the id and its `updated_at`. */
export interface RowVersion {
  id: string;
  updatedAt: number;
}
