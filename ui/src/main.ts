import { exposeOnWindow } from './bridge';

exposeOnWindow();
const app = document.getElementById('app');
if (app) app.textContent = 'vaxel';
