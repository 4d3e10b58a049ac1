// The program's licence, loaded only when the About dialog's licence section opens.
import text from '../assets/GPL-3.txt?raw';

export const LICENSE_TEXT: string = text;
