import { describeCloudContract } from "./contract";
import { createMemoryCloud } from "./memory";

describeCloudContract("in memory", () => {
  const cloud = createMemoryCloud();
  return {
    cloud,
    createAccount: async (email, password) => cloud.auth.addAccount({ email, password }),
  };
});
