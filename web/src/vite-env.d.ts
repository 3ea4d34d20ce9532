/// <reference types="vite/client" />

// The application version, defined by the build from the VERSION file.
declare const __VZ_VERSION__: string;
