import { exposeOnWindow } from './bridge';
import '@fontsource/open-sans/400.css';
import '@fontsource/open-sans/400-italic.css';
import '@fontsource/open-sans/600.css';
import '@fontsource/open-sans/700.css';
import '../styles/main.css';
import { startUp } from './shell';
import { showError } from './toast';

exposeOnWindow();
startUp().catch(showError);
