// The engine picker's place under the composer. Only staff accounts see it,
// and only they download it: the picker, its menus and the usage panels are
// a chunk of their own.
import { lazy, Suspense } from "react";

import { cloud, hasCloud } from "../../cloud";
import { isStaffAccount } from "../../services/staff";
import { useAuth } from "../auth/AuthProvider";

const EnginePicker = lazy(() => import("./staff/picker/EnginePicker"));

export function EnginePickerSlot() {
  const { user } = useAuth();
  const email = user?.email ?? (hasCloud() ? cloud().auth.currentUser()?.email : null);
  if (!isStaffAccount(email)) return null;
  return (
    <Suspense fallback={null}>
      <EnginePicker />
    </Suspense>
  );
}
