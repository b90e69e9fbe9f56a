#!/usr/bin/env python3
"""tesselnet's answers against its OpenAPI document, both ways.

The server tests and tesselnet's interface test each write every answer they receive (and the
interface test every stream event) as a JSON line into the folder that TESSELNET_ANSWER_LOG
names. This checks the document itself, then each answer against it
(path, method, status, content type, body), and fails as well for every answer the document
promises that no test received.

  openapi_contract.py --document openapi.json --answers FOLDER
  openapi_contract.py --document openapi.json --self-test
"""
import argparse
import json
import os
import re
import sys
import unittest
import urllib.parse

import jsonschema

# The ways every request may be refused by its head alone, whatever its path.
HEAD_REFUSALS = {400: "Malformed", 401: "TokenRefused", 403: "Refused", 413: "BodyTooLarge", 431: "HeadTooLarge",
                 503: "NotSent"}


class Contract:
    def __init__(self, document):
        self.document = document
        self.resolver = jsonschema.RefResolver.from_schema(document)
        self.seen = set()

    # The document itself.

    def document_problems(self):
        problems = []
        if self.document.get("openapi") != "3.1.0":
            problems.append("not an OpenAPI 3.1.0 document")
        for name, schema in self.document["components"]["schemas"].items():
            try:
                jsonschema.Draft202012Validator.check_schema(schema)
            except jsonschema.SchemaError as error:
                problems.append("schema %s: %s" % (name, error.message))
        for path, operations in self.document["paths"].items():
            for method, operation in operations.items():
                if not operation.get("responses"):
                    problems.append("%s %s answers nothing" % (method.upper(), path))
        for ref in references(self.document):
            try:
                self.resolver.resolve(ref)
            except jsonschema.RefResolutionError as error:
                problems.append("%s: %s" % (ref, error))
        return problems

    # Answers.

    def _response(self, response):
        """(the response object, its shared name or None) behind a $ref."""
        ref = response.get("$ref")
        if ref:
            name = ref.rsplit("/", 1)[1]
            return self.document["components"]["responses"][name], name
        return response, None

    def _contents(self, response):
        response, _ = self._response(response)
        return [(kind, media.get("schema", {})) for kind, media in
                response.get("content", {}).items()]

    def _validate(self, schema, value):
        errors = sorted(jsonschema.Draft202012Validator(schema, resolver=self.resolver)
                        .iter_errors(value), key=lambda e: list(e.path))
        return ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(the body)", e.message)
                for e in errors]

    def _shared(self, name, answer):
        """An answer that must be the shared response `name`."""
        self.seen.add(("shared", name))
        return self._check_content(self.document["components"]["responses"][name], answer)

    def _check_content(self, response, answer):
        response, _ = self._response(response)
        contents = response.get("content", {})
        kind = answer.get("contentType", "")
        if kind not in contents:
            return ["content type %r, the document says %s" % (kind, sorted(contents))]
        body = answer.get("body", "")
        if answer["method"] == "HEAD":
            return [] if body == "" else ["a HEAD answer with a body"]
        if kind != "application/json":
            return []
        try:
            value = json.loads(body)
        except ValueError:
            return ["a body that is no JSON: %r" % body[:80]]
        return self._validate(contents[kind].get("schema", {}), value)

    def check(self, answer):
        """What is wrong with one recorded answer, as a list of texts (empty: it keeps the
        contract)."""
        if "event" in answer:
            return self._check_event(answer)
        method, status = answer["method"], answer["status"]
        path = urllib.parse.urlsplit(answer["target"]).path
        where = "%s %s -> %d" % (method, answer["target"][:80], status)
        operations = self.document["paths"].get(path)
        if status in HEAD_REFUSALS and (operations is None or str(status) not in
                                        operations.get(self._documented(method), {})
                                        .get("responses", {})):
            return [where + ": " + p for p in self._shared(HEAD_REFUSALS[status], answer)]
        if operations is None:
            if status != 404:
                return [where + ": a path the document lacks"]
            return [where + ": " + p for p in self._shared("NotFound", answer)]
        operation = operations.get(self._documented(method))
        if operation is None:
            if status != 405:
                return [where + ": a method the document lacks"]
            return [where + ": " + p for p in self._shared("WrongMethod", answer)]
        response = operation["responses"].get(str(status))
        if response is None:
            return [where + ": a status the document lacks"]
        _, shared = self._response(response)
        self.seen.add(("shared", shared) if shared else
                      ("own", path, self._documented(method), str(status)))
        return [where + ": " + p for p in self._check_content(response, answer)]

    def _documented(self, method):
        """The operation that answers `method`: HEAD is answered as GET without the body."""
        return "get" if method == "HEAD" else method.lower()

    def _check_event(self, answer):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(answer["target"]).query)
        event = answer["event"]
        if event == "link":
            schema = "State"
        elif event == "values":
            schema = "OwnValuesEvent" if "values" in query else "Snapshot"
        else:
            return ["an event %r the document lacks" % event]
        self.seen.add(("event", schema if event == "values" else "link"))
        problems = self._validate({"$ref": "#/components/schemas/" + schema}, answer["data"])
        return ["event %s of %s: %s" % (event, answer["target"][:60], p) for p in problems]

    def promised(self):
        """Every answer the document promises, as check() counts what it saw."""
        keys = {("shared", name) for name in self.document["components"]["responses"]}
        keys |= {("event", "link"), ("event", "Snapshot"), ("event", "OwnValuesEvent")}
        for path, operations in self.document["paths"].items():
            for method, operation in operations.items():
                for status, response in operation["responses"].items():
                    if "$ref" not in response:
                        keys.add(("own", path, method, status))
        return keys

    def unseen(self):
        return sorted(self.promised() - self.seen)


def references(value):
    """Every $ref in a document."""
    if isinstance(value, dict):
        for key, item in value.items():
            if key == "$ref":
                yield item
            else:
                yield from references(item)
    elif isinstance(value, list):
        for item in value:
            yield from references(item)


def check_folder(contract, folder):
    problems, count = [], 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".jsonl"):
            continue
        with open(os.path.join(folder, name)) as f:
            for line in f:
                count += 1
                problems += ["%s: %s" % (name, p) for p in contract.check(json.loads(line))]
    return problems, count


class SelfTest(unittest.TestCase):
    """The checker finds what it is for: each fault below must be reported."""

    def setUp(self):
        self.contract = Contract(DOCUMENT)

    def state(self, **changes):
        body = {"host": True, "server": True, "lastCode": 0, "lastResult": "done",
                "writes": [], "version": "1.0"}
        body.update(changes)
        return {"method": "GET", "target": "/api/state", "status": 200,
                "contentType": "application/json", "body": json.dumps(body)}

    def test_the_document_is_sound(self):
        self.assertEqual(self.contract.document_problems(), [])

    def test_a_kept_answer_passes(self):
        self.assertEqual(self.contract.check(self.state()), [])
        self.assertIn(("own", "/api/state", "get", "200"), self.contract.seen)

    def test_faults_are_found(self):
        without_server = self.state()
        body = json.loads(without_server["body"])
        del body["server"]
        without_server["body"] = json.dumps(body)
        cases = [
            ("a field removed", without_server, "'server' is a required property"),
            ("a field added", self.state(extra=1), "Additional properties"),
            ("a wrong type", self.state(lastCode="0"), "is not of type 'integer'"),
            ("a status the document lacks", dict(self.state(), status=202), "status the document lacks"),
            ("a path the document lacks", dict(self.state(), target="/api/other"), "path the document lacks"),
            ("a method the document lacks", dict(self.state(), method="PUT"), "method the document lacks"),
            ("another content type", dict(self.state(), contentType="text/plain"), "content type"),
            ("an event field removed",
             {"event": "values", "target": "/api/stream?rate=5&values=heading",
              "data": {"link": {"host": True, "server": True, "lastCode": 0, "lastResult": ""},
                       "sequence": 1, "values": None}}, "'time' is a required property"),
        ]
        for name, answer, expected in cases:
            with self.subTest(name):
                problems = self.contract.check(answer)
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_a_promise_never_kept_is_unseen(self):
        self.contract.check(self.state())
        unseen = self.contract.unseen()
        self.assertIn(("own", "/api/write", "post", "504"), unseen)
        self.assertNotIn(("own", "/api/state", "get", "200"), unseen)


DOCUMENT = {}


def main():
    global DOCUMENT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--document", required=True)
    parser.add_argument("--answers", help="the folder of the recorded answers")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    with open(args.document) as f:
        DOCUMENT = json.load(f)
    if args.self_test:
        runner = unittest.TextTestRunner(verbosity=2)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(SelfTest)
        return 0 if runner.run(suite).wasSuccessful() else 1
    contract = Contract(DOCUMENT)
    problems = contract.document_problems()
    checked = 0
    if not problems:
        if not args.answers or not os.path.isdir(args.answers):
            print("no answers recorded in %s" % args.answers)
            return 1
        problems, checked = check_folder(contract, args.answers)
        problems += ["promised but never received: %s" % " ".join(key[1:]) for key in
                     contract.unseen()]
    for problem in problems:
        print(problem)
    print("%d answers checked against the document, %d problems" % (checked, len(problems)))
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
