// In-memory authentication: accounts added by tests, sign-in by e-mail and
// password with the real service's error codes, state listeners called
// asynchronously.
import { CloudError, type CloudAuth, type CloudUser, type Unsubscribe } from "../types";

interface Account {
  uid: string;
  email: string;
  password: string;
  emailVerified: boolean;
  disabled: boolean;
}

export class MemoryAuth implements CloudAuth {
  private accounts = new Map<string, Account>();
  private user: CloudUser | null = null;
  private listeners = new Set<(u: CloudUser | null) => void>();
  // Sent verification e-mails, by address (tests read it).
  readonly verificationsSent: string[] = [];
  latencyMs = 0;

  addAccount(a: { email: string; password: string; uid?: string; emailVerified?: boolean; disabled?: boolean }): string {
    const uid = a.uid ?? `uid-${this.accounts.size + 1}`;
    this.accounts.set(a.email.toLowerCase(), { uid, email: a.email, password: a.password, emailVerified: a.emailVerified ?? false, disabled: a.disabled ?? false });
    return uid;
  }

  // Marks an account verified, as a click on the e-mailed link would.
  verify(email: string): void {
    const a = this.accounts.get(email.toLowerCase());
    if (a) a.emailVerified = true;
  }

  currentUser(): CloudUser | null {
    return this.user;
  }

  onAuthChange(listener: (user: CloudUser | null) => void): Unsubscribe {
    this.listeners.add(listener);
    const first = this.user;
    this.later(() => this.listeners.has(listener) && listener(first));
    return () => {
      this.listeners.delete(listener);
    };
  }

  async signIn(email: string, password: string): Promise<CloudUser> {
    await this.wait();
    if (!/^[^@\s]+@[^@\s]+$/.test(email)) throw new CloudError("auth/invalid-email");
    const a = this.accounts.get(email.toLowerCase());
    if (!a || a.password !== password) throw new CloudError("auth/invalid-credential");
    if (a.disabled) throw new CloudError("auth/user-disabled");
    this.setUser(this.userOf(a));
    return this.user!;
  }

  async signOut(): Promise<void> {
    await this.wait();
    this.setUser(null);
  }

  async sendVerification(): Promise<void> {
    await this.wait();
    if (!this.user) throw new CloudError("auth/no-current-user");
    this.verificationsSent.push(this.user.email ?? "");
  }

  async reloadUser(): Promise<CloudUser | null> {
    await this.wait();
    if (!this.user) return null;
    const a = this.accounts.get((this.user.email ?? "").toLowerCase());
    // The current user object is refreshed in place, as the SDK does.
    if (a) (this.user as { emailVerified: boolean }).emailVerified = a.emailVerified;
    return this.user;
  }

  private userOf(a: Account): CloudUser {
    return {
      uid: a.uid,
      email: a.email,
      emailVerified: a.emailVerified,
      getIdToken: async () => `memory-token-${a.uid}`,
    };
  }

  private setUser(u: CloudUser | null): void {
    this.user = u;
    for (const l of this.listeners) this.later(() => this.listeners.has(l) && l(u));
  }

  private later(fn: () => void): void {
    if (this.latencyMs > 0) setTimeout(fn, this.latencyMs);
    else queueMicrotask(fn);
  }

  private async wait(): Promise<void> {
    if (this.latencyMs > 0) await new Promise((r) => setTimeout(r, this.latencyMs));
    else await Promise.resolve();
  }
}
