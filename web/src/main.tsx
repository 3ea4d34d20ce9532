// Entry of the main bundle: the boot steps only. The host bridges are
// installed and the first host call is on its way before the rest of the
// page (React and the screens, then the large cloud code) is even fetched.
import "./styles/index.css";

import { installFetchRedirect } from "./boot/fetchRedirect";
import { installLinkInterception } from "./boot/links";
import { logUnhandledRejections } from "./boot/rejections";
import { followSystemTheme } from "./boot/theme";
import { installDownloadInterception } from "./features/downloads/interception";
import { prefetchHostVersion } from "./host/version";

installFetchRedirect();
installLinkInterception();
installDownloadInterception();
followSystemTheme();
logUnhandledRejections();
void prefetchHostVersion();

void import("./render").then(({ renderApp }) => renderApp(document.getElementById("root")));
