import { serveAccountFunction } from '../_shared/deployed.ts';

serveAccountFunction('signupStatus');
