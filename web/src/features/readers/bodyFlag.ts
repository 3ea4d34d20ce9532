// While decision texts are open, the page's body carries data-karar-acik with
// their number; the stylesheet hides the report assistant's ask button then.
let mounted = 0;

function apply(): void {
  if (mounted > 0) document.body.setAttribute("data-karar-acik", String(mounted));
  else document.body.removeAttribute("data-karar-acik");
}

export function enterCaseView(): () => void {
  mounted++;
  apply();
  let left = false;
  return () => {
    if (left) return;
    left = true;
    mounted--;
    apply();
  };
}
