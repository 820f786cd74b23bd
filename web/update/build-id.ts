/** This document set's build id; a deploy serves the same at /build.json. */
export const BUILD_ID = 'build 918';
