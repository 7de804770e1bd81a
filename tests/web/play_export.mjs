// Plays an exported Lottie document (in lottie-web) or WebGL page in headless Chromium and
// carries out the steps of a plan, saving screenshots where asked. Prints a JSON report on
// standard output; the calling test judges it. Usage: node play_export.mjs plan.json
//
// plan: { chromium, mode: "lottie" | "page", file, width, height, webgl (page only), steps }
// steps (lottie): { frame, shot }   go to a frame, screenshot it into `shot`
// steps (page):   { at } move the page's clock to `at` ms and run one display refresh
//                 { click: "play" | "restart" } press a button
//                 { shot }                      screenshot of the canvas into `shot`
// Every step reports the page's status text and the play button's text.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = require("playwright-core");

// The page's clock and display refresh, run by the steps instead of by time.
const manualClock = () => {
  const clock = { now: 0, callbacks: [] };
  window.__clock = clock;
  Object.defineProperty(window.performance, "now", { value: () => clock.now, configurable: true });
  window.requestAnimationFrame = (callback) => {
    clock.callbacks.push(callback);
    return clock.callbacks.length;
  };
  window.__advance = (at) => {
    clock.now = at;
    const due = clock.callbacks;
    clock.callbacks = [];
    due.forEach((callback) => callback(at));
  };
};

async function playLottie(page, plan, report) {
  await page.setViewportSize({ width: plan.width, height: plan.height });
  await page.setContent(
    `<!DOCTYPE html><html><body style="margin:0">` +
    `<div id="box" style="width:${plan.width}px;height:${plan.height}px"></div></body></html>`);
  await page.addScriptTag({ path: path.join(here, "node_modules/lottie-web/build/player/lottie.min.js") });
  const data = JSON.parse(readFileSync(plan.file, "utf8"));
  await page.evaluate(async (animationData) => {
    const animation = window.lottie.loadAnimation({
      container: document.getElementById("box"),
      renderer: "canvas",
      loop: false,
      autoplay: false,
      animationData,
      rendererSettings: { clearCanvas: true, dpr: 1 },
    });
    window.__animation = animation;
    if (!animation.isLoaded) {
      await new Promise((resolve, reject) => {
        animation.addEventListener("DOMLoaded", resolve);
        animation.addEventListener("data_failed", () => reject(new Error("lottie-web refused the data")));
      });
    }
  }, data);
  report.totalFrames = await page.evaluate(() => window.__animation.totalFrames);
  for (const step of plan.steps) {
    await page.evaluate((frame) => window.__animation.goToAndStop(frame, true), step.frame);
    await page.locator("#box canvas").screenshot({ path: step.shot, omitBackground: true });
    report.steps.push({ frame: step.frame });
  }
}

async function playPage(page, plan, report) {
  // The canvas is shown at its own size: the page's section is its width plus the 16-pixel margins.
  await page.setViewportSize({ width: plan.width + 32, height: plan.height + 120 });
  await page.addInitScript(manualClock);
  await page.goto(pathToFileURL(plan.file).href);
  report.webgl = await page.evaluate(() => !!document.createElement("canvas").getContext("webgl"));
  // Polled by a timer: a poll by display refresh would land in the manual clock.
  await page.waitForFunction(() => window.__clock.callbacks.length > 0, null, { polling: 50, timeout: 20000 });
  for (const step of plan.steps) {
    if (step.at !== undefined) {
      await page.evaluate((at) => window.__advance(at), step.at);
    } else if (step.click) {
      await page.click("#" + step.click);
    } else if (step.shot) {
      await page.locator("#stage").screenshot({ path: step.shot });
    }
    report.steps.push(await page.evaluate(() => ({
      status: document.getElementById("status").textContent,
      button: document.getElementById("play").textContent,
    })));
  }
  report.title = await page.title();
}

const plan = JSON.parse(readFileSync(process.argv[2], "utf8"));
const report = { errors: [], steps: [] };
const args = ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--force-device-scale-factor=1"];
if (plan.mode === "page" && !plan.webgl) {
  args.push("--disable-webgl", "--disable-3d-apis");
}
const browser = await chromium.launch({ executablePath: plan.chromium, headless: true, args });
try {
  const page = await browser.newPage({ deviceScaleFactor: 1 });
  page.on("console", (message) => {
    if (message.type() === "error") {
      report.errors.push(message.text());
    }
  });
  page.on("pageerror", (error) => report.errors.push(String(error)));
  if (plan.mode === "lottie") {
    await playLottie(page, plan, report);
  } else {
    await playPage(page, plan, report);
  }
} catch (error) {
  report.errors.push("driver: " + (error && error.stack ? error.stack : String(error)));
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify(report) + "\n");
