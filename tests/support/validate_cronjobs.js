// Validates each YAML document of the standard input against the Kubernetes
// schemas of the kubernetes-models package (found through NODE_PATH): prints
// "valid N" and exits 0, or prints the first error and exits 1.
const fs = require("fs");
const yaml = require("js-yaml");
const { CronJob } = require("kubernetes-models/batch/v1/CronJob");
let valid = 0;
for (const doc of yaml.loadAll(fs.readFileSync(0, "utf8"))) {
  if (doc == null) continue;
  try {
    new CronJob(doc).validate();
  } catch (e) {
    console.log(((doc.metadata || {}).name || "?") + ": " + e.message);
    process.exit(1);
  }
  valid++;
}
console.log("valid " + valid);
