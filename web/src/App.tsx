import { AuthProvider } from "./features/auth/AuthProvider";
import { DownloadToasts } from "./features/downloads/DownloadToasts";
import { AppRoot } from "./features/shell/AppRoot";
import { ErrorBoundary } from "./features/shell/ErrorBoundary";
import { UpdateChecker } from "./features/updates/UpdateChecker";

// The page's component tree, once the cloud services are started.
export default function App() {
  return (
    <>
      <UpdateChecker />
      <ErrorBoundary variant="full">
        <AuthProvider>
          <AppRoot />
        </AuthProvider>
      </ErrorBoundary>
      <DownloadToasts />
    </>
  );
}
