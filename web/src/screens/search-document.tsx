import { useState } from "react";

import { takeDroppedFiles } from "../features/shell/droppedFiles";
import { ScreenPlaceholder } from "../ui/ScreenPlaceholder";

// The document research screen takes the files of a drop once, when it opens.
export default function Screen() {
  const [files] = useState(() => takeDroppedFiles() ?? []);
  return (
    <ScreenPlaceholder title="Dosya araştırması">
      {files.length > 0 && (
        <ul aria-label="Bırakılan dosyalar" className="text-sm">
          {files.map((f, i) => (
            <li key={i}>{f.name}</li>
          ))}
        </ul>
      )}
    </ScreenPlaceholder>
  );
}
