import { exposeOnWindow } from './bridge';
import '@fontsource/open-sans/400.css';
import '@fontsource/open-sans/400-italic.css';
import '@fontsource/open-sans/600.css';
import '@fontsource/open-sans/700.css';
import '../styles/main.css';
import '../styles/navigation.css';
import { installNavigation } from './navigation';
import { startUp } from './shell';
import { showError } from './toast';

exposeOnWindow();
installNavigation();
startUp().catch(showError);
