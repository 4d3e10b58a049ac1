/** Seven hex digits of the commit the page was built from (set by the build). */
declare const __BUILD_ID__: string;
