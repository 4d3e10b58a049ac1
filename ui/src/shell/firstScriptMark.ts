// Imported first by the page's entry and by nothing else, so the bundle runs it
// before any other module: the moment the first script was fetched and compiled.
import { markStartUp } from './startUpMarks';

markStartUp('scriptRuns');
