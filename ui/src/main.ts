import { exposeOnWindow } from './bridge';
import '@fontsource/open-sans/400.css';
import '@fontsource/open-sans/400-italic.css';
import '@fontsource/open-sans/600.css';
import '@fontsource/open-sans/700.css';
import '../styles/main.css';
import '../styles/navigation.css';
import { installNavigation } from './shell/navigation';
import { installWriting } from './editor/installWriting';
import { installSpellcheck } from './spell/install';
import { startUp } from './shell/shell';
import { showError } from './shell/toast';

exposeOnWindow();
installNavigation();
installWriting();
installSpellcheck();
startUp().catch(showError);
