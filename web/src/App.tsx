import { AuthProvider } from "./features/auth/AuthProvider";
import { AppRoot } from "./features/shell/AppRoot";
import { ErrorBoundary } from "./ui/ErrorBoundary";

// The page's component tree, once the cloud services are started.
export default function App() {
  return (
    <ErrorBoundary variant="full">
      <AuthProvider>
        <AppRoot />
      </AuthProvider>
    </ErrorBoundary>
  );
}
