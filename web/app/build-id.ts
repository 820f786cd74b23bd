// The build's name, shown in the sidebar and written into the live snapshot and "/build.json".
export const BUILD_ID = 'build 918';
