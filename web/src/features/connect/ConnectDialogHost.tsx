// Where the connect dialog hangs in the main layout, and the account menu's
// button that opens it. Both show only to staff accounts; the dialog's code
// loads the first time it opens.
import { lazy, Suspense, useEffect, useState } from "react";

import { isStaffAccount } from "../../services/staff";
import { useAuth } from "../auth/AuthProvider";
import { installChatPorts } from "./chatPorts";
import { openConnectDialog, useConnectDialogStore } from "./dialogStore";

const ConnectDialog = lazy(() => import("./ConnectDialog").then((m) => ({ default: m.ConnectDialog })));

export function ConnectDialogHost() {
  const { firebaseUser } = useAuth();
  const open = useConnectDialogStore((s) => s.open);
  const [loaded, setLoaded] = useState(false);
  const uid = firebaseUser?.uid ?? null;
  useEffect(() => installChatPorts(uid), [uid]);
  useEffect(() => {
    if (open) setLoaded(true);
  }, [open]);
  if (!isStaffAccount(firebaseUser?.email) || !loaded) return null;
  return (
    <Suspense fallback={null}>
      <ConnectDialog staff />
    </Suspense>
  );
}

export function ConnectMenuButton({ className }: { className?: string }) {
  const { firebaseUser } = useAuth();
  if (!isStaffAccount(firebaseUser?.email)) return null;
  return (
    <button type="button" className={className} onClick={openConnectDialog}>
      Yapay zekâna bağla
    </button>
  );
}
