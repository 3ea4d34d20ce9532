// The saved research record of a completed job: found once by its `_jobId`,
// then followed live.
import { useEffect, useState } from "react";

import { cloud } from "../../../cloud";
import { useAuth } from "../../auth/AuthProvider";
import { isJobId } from "../../jobs/jobStore";
import { useSearchDoc, type SearchRecord } from "../searches";

export function useRecordOfJob(jobId: string | null, completed: boolean): SearchRecord | null {
  const uid = useAuth().user?.id ?? null;
  const [recordId, setRecordId] = useState<string | null>(null);
  useEffect(() => {
    setRecordId(null);
    if (!completed || !jobId || !uid || !isJobId(uid)) return;
    let live = true;
    cloud()
      .docs.query({ collection: `users/${uid}/searches`, where: [["_jobId", "==", jobId]], limit: 1 })
      .then((snap) => live && setRecordId(snap.docs[0]?.id ?? null))
      .catch((e) => console.error("[analysis] _jobId lookup failed:", e));
    return () => {
      live = false;
    };
  }, [uid, jobId, completed]);
  return useSearchDoc(recordId);
}
