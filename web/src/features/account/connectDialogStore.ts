// Whether the connect dialog shows: one store, owned by the connect feature.
export { useConnectDialogStore } from "../connect/dialogStore";
